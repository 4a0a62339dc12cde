// database/password_key.h - the key text of the stored passwords.
//
// The key text is a setting of the plug-in: the environment variable
// TALVIK_PASSWORD_KEY, read once when the library loads.  Unset or empty, it
// is kDefaultPasswordKey.  The password tool reads the same setting, so that
// what it enciphers the plug-in can decipher.  This is the only place where
// the plug-in looks at its environment.
#ifndef TALVIK_DATABASE_PASSWORD_KEY_H_
#define TALVIK_DATABASE_PASSWORD_KEY_H_

#include <string>

namespace talvik {

inline constexpr const char* kPasswordKeyVariable = "TALVIK_PASSWORD_KEY";
inline constexpr const char* kDefaultPasswordKey = "592Kvm_Lanteru";

// The key text in force for this process, as it was at load time.
const std::string& passwordKeyText();

// Reads the setting now (the tool and the tests use this; the plug-in uses
// passwordKeyText so that a later change of the environment has no effect).
std::string passwordKeyFromEnvironment();

}  // namespace talvik

#endif  // TALVIK_DATABASE_PASSWORD_KEY_H_
