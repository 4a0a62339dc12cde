// config/config_trigger_action.h - one action of a trigger: a statement
// template whose placeholders the host resolves each time the trigger
// fires, with the condition that decides whether it runs.
//
// Placeholder syntax inside a statement: "#%-" kind word ["%" second part
// ["%" format part]] "-%#".  The whole text, markers included, names the
// placeholder: it is collected once however often it occurs, handed to the
// host to resolve, and replaced wherever it occurs.
#ifndef TALVIK_CONFIG_CONFIG_TRIGGER_ACTION_H_
#define TALVIK_CONFIG_CONFIG_TRIGGER_ACTION_H_

#include <cstdint>

#include "sqltext/placeholder_markers.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

class ConfigTriggerItem;


// Placeholder kinds (placeholderKindOf).
enum PlaceholderKind : int32_t {
  kPlaceholderItemValue = 0,
  kPlaceholderItemQuality = 1,
  kPlaceholderItemQualityString = 2,
  kPlaceholderItemTimestamp = 3,
  kPlaceholderItemTimestampMs = 4,
  kPlaceholderItemTimestampMsPart = 5,
  kPlaceholderItemTimestampOct = 6,
  kPlaceholderItemTimestampOctMs = 7,
  kPlaceholderItemTimestampOctMsPart = 8,
  kPlaceholderItemSubscriptionId = 9,
  kPlaceholderItemItemId = 10,
  kPlaceholderTab = 11,
  kPlaceholderVariableValue = 12,
  kPlaceholderVariableQuality = 13,
  kPlaceholderVariableQualityString = 14,
  kPlaceholderVariableTimestamp = 15,
  kPlaceholderVariableTimestampMs = 16,
  kPlaceholderCrLf = 17,
  kPlaceholderCr = 18,
  kPlaceholderLf = 19,
  kPlaceholderUnknown = 20,
};

class ConfigTriggerAction : public GWCmnObject {
 public:
  explicit ConfigTriggerAction(uint32_t typeFlag);
  ~ConfigTriggerAction() override;

  // Replaces every occurrence of the placeholder in the working statement by
  // the value's text.  Returns 1.
  virtual int32_t replaceByText(const char16_t* placeholder, const VARIANT* value, const char16_t* formatPart,
                                int32_t languageId, int32_t withMilliseconds, int32_t reserved);

  // Setters of texts leave the field unchanged for a null text.
  const GWCmnString& condition() const { return condition_; }
  void setCondition(const char16_t* text);
  const GWCmnString& connectionName() const { return connectionName_; }
  void setConnectionName(const char16_t* text);
  const GWCmnString& statement() const { return statement_; }
  GWCmnString& statement() { return statement_; }
  void setStatement(const char16_t* text);
  const GWCmnString& statementTemplate() const { return statementTemplate_; }
  void setStatementTemplate(const char16_t* text);
  // Raised by every change of the template: what was learned of one text
  // stays valid while the number is the same.
  uint64_t templateVersion() const { return templateVersion_; }

  ConfigTriggerItem* trigger() const { return trigger_; }
  void setTrigger(ConfigTriggerItem* trigger) { trigger_ = trigger; }

  int32_t placeholderFlag() const { return placeholderFlag_; }
  void setPlaceholderFlag() { placeholderFlag_ = 1; }
  void clearPlaceholderFlag() { placeholderFlag_ = 0; }
  int32_t conditionResult() const { return conditionResult_; }
  void setConditionResult(int32_t result) { conditionResult_ = result; }
  int32_t enabled() const { return enabled_; }
  void setEnabled(int32_t enabled) { enabled_ = enabled; }
  uint32_t typeFlag() const { return typeFlag_; }
  void setTypeFlag(uint32_t flag) { typeFlag_ = flag; }
  // The handle of the task whose trigger record brought the action (0 when
  // it was read outside a task): its connection name resolves within that
  // task first.
  uint32_t taskHandle() const { return taskHandle_; }
  void setTaskHandle(uint32_t handle) { taskHandle_ = handle; }

  // The distinct placeholder texts of the statement, in order of first
  // occurrence (a list of texts).
  GWCmnList& placeholders() { return placeholders_; }

  // Collects the placeholders of the working statement while the
  // placeholder flag is set.  1 when at least one was collected; 0 without
  // any, or when a start marker has no end marker after it (those collected
  // before it stay).
  int32_t scanPlaceholders();
  // Appends a copy of every placeholder text to the target list of texts.
  void copyPlaceholders(GWCmnList& target);
  // The working statement becomes the template again.  Returns 1.
  int32_t reset();

  // Splits a placeholder text into kind word, second part and format part.
  // The line-break kinds get their characters as format part, TAB its second
  // part or a TAB character.  0 for an empty text (parts untouched), else 1.
  static int32_t splitPlaceholder(const char16_t* text, GWCmnString& kindWord, GWCmnString& secondPart,
                                  GWCmnString& formatPart);
  // The kind number of a kind word, without regard to letter case;
  // kPlaceholderUnknown (with a toolkit error line) for any other word.
  static int32_t placeholderKindOf(const char16_t* word);
  // The text a quality placeholder shows for an OPC quality.
  static GWCmnString qualityText(uint16_t quality);

 private:
  GWCmnList placeholders_;
  GWCmnString condition_;
  GWCmnString connectionName_;
  GWCmnString statement_;
  GWCmnString statementTemplate_;
  uint64_t templateVersion_ = 0;
  ConfigTriggerItem* trigger_ = nullptr;
  int32_t placeholderFlag_ = 0;
  int32_t conditionResult_ = 0;
  int32_t enabled_ = 1;
  uint32_t typeFlag_;
  uint32_t taskHandle_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_TRIGGER_ACTION_H_
