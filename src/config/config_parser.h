// config/config_parser.h - base of the configuration readers: language,
// locale and time settings, and the process-wide utcFlag.
#ifndef TALVIK_CONFIG_CONFIG_PARSER_H_
#define TALVIK_CONFIG_CONFIG_PARSER_H_

#include <cstdint>

#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_string.h"
#include "toolkit/utc_flag.h"

namespace talvik {

class ConfigTriggerItem;

// A derived reader supplies parse; the settings here are virtual so that it can also change how
// they are taken.
class ConfigParser : public GWCmnObject {
 public:
  ConfigParser();
  ~ConfigParser() override;

  virtual int32_t getLanguageId();
  virtual int32_t setLanguageId(int32_t id);
  virtual int32_t setLanguage(const char16_t* text);
  virtual const GWCmnString& getTimeSetting();
  virtual void setTimeSetting(const GWCmnString& setting);
  virtual int32_t applyTimeSetting();
  virtual int32_t parse(const char16_t* text, ConfigTriggerItem* trigger) = 0;
  virtual int32_t setLocale(const char16_t* text);
  virtual int32_t setTimeFormat(const char16_t* text);

 protected:
  // Written by setLocale only: setLanguage and setLanguageId change languageId_ and leave this
  // text as it was.
  GWCmnString localeText_;
  int32_t languageId_ = 0;
  // "utc" from construction on; a change reaches utcFlag only through applyTimeSetting.
  GWCmnString timeSetting_;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_PARSER_H_
