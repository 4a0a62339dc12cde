// stored_password.h - the clear text of a DBR line's password field.
//
// The check connects to each data source itself, with the credentials of
// the line, so it needs the password as the plug-in deciphers it: with the
// plug-in's own cipher and key setting (TALVIK_PASSWORD_KEY), as the
// password tool uses them.
#ifndef TALVIK_HOST_STORED_PASSWORD_H_
#define TALVIK_HOST_STORED_PASSWORD_H_

#include <string>
#include <string_view>

namespace talvik::host {

// "" for an empty or malformed field, as the plug-in takes it.
std::string clearPasswordOf(std::string_view storedField);

}  // namespace talvik::host

#endif  // TALVIK_HOST_STORED_PASSWORD_H_
