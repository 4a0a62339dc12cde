// Arbitrary texts against the configuration reader: the line loop (with no
// host installed and no database reachable), placeholder scanning and
// splitting, and the date and time formatter's masks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/config_date_time_formater.h"
#include "config/config_db_parser.h"
#include "config/config_trigger_action.h"
#include "config/config_trigger_item.h"
#include "platform/debug_output.h"
#include "toolkit/gw_cmn_trace.h"

using namespace talvik;

namespace {

void discard(const char16_t*, void*) {}

// The input as UTF-16 code units, any value allowed (lone surrogates too);
// the text ends at the first null, as every configuration text does.
std::u16string textOf(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ConfigDbParser* parser = [] {
    if (GWCmnTrace::instance() == nullptr) GWCmnTrace::create();
    // Error lines pass the default masks; they are formatted but not shown.
    platform::setDebugOutputSink(&discard, nullptr);
    return new ConfigDbParser();
  }();

  const std::u16string text = textOf(data, size);
  const char16_t* t = text.c_str();

  parser->parse(t, nullptr);
  ConfigTriggerItem* trigger = new ConfigTriggerItem();
  parser->parse(t, trigger);
  trigger->release();

  ConfigTriggerAction* action = new ConfigTriggerAction(0x10);
  action->setStatement(t);
  action->setStatementTemplate(t);
  action->setPlaceholderFlag();
  action->scanPlaceholders();
  GWCmnString kind, second, format;
  GWCmnList& placeholders = action->placeholders();
  placeholders.lock();
  for (GWCmnList::Position p = placeholders.first(); p != nullptr;) {
    const char16_t* placeholder = GWCmnList::textOf(placeholders.next(p));
    ConfigTriggerAction::splitPlaceholder(placeholder, kind, second, format);
    ConfigTriggerAction::placeholderKindOf(kind.text());
  }
  placeholders.unlock();
  ConfigTriggerAction::splitPlaceholder(t, kind, second, format);
  ConfigTriggerAction::placeholderKindOf(kind.text());
  action->reset();
  action->release();

  ConfigDateTimeFormater* formater = new ConfigDateTimeFormater();
  formater->setMask(GWCmnString(t));
  platform::SYSTEMTIME st{};
  formater->parseDateTime(t, &st);
  formater->parseDateTime(u"2024-03-09 13:05:03.250 PM", &st);
  uint64_t fileTime = 0;
  std::memcpy(&fileTime, data, size < sizeof fileTime ? size : sizeof fileTime);
  formater->selectLanguage(size > 0 ? 1031 : 1033);
  formater->formatFileTime(&fileTime, format, static_cast<int32_t>(size & 1));
  formater->release();
  return 0;
}
