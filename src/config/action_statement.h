// config/action_statement.h - the working statement of one run of a
// database action: the template with the values of this run written into
// it, and what the run learned while writing them.
//
// A run makes its own (ConfigDbTriggerAction::beginRun) and writes the
// values of its placeholders into it through the action
// (ConfigDbTriggerAction::replaceBySqlLiteral); the action itself, part of
// the configuration, is not changed by a run, so any number of runs of one
// action may be under way at once, each on its own statement.  Not shared
// between threads.
#ifndef TALVIK_CONFIG_ACTION_STATEMENT_H_
#define TALVIK_CONFIG_ACTION_STATEMENT_H_

#include <memory>
#include <optional>
#include <string>

#include "config/statement_scanner.h"
#include "sqltext/sql_placement.h"
#include "sqltext/sql_session.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

class ConfigDbTriggerAction;

class ActionStatement {
 public:
  // A statement of this text that no run has begun: the values written
  // into it are placed in the text as it stands at each write.
  explicit ActionStatement(const char16_t* text = u"") : text_(text != nullptr ? text : u"") {}
  ActionStatement(ActionStatement&&) noexcept = default;
  ActionStatement& operator=(ActionStatement&&) noexcept = default;
  ActionStatement(const ActionStatement&) = delete;
  ActionStatement& operator=(const ActionStatement&) = delete;

  const GWCmnString& text() const { return text_; }
  // The whole text rewritten (the WHERE completion on Oracle); the values
  // written so far stay in it.
  void rewrite(const char16_t* text) {
    text_ = text != nullptr ? text : u"";
    plain_ = false;
  }

  // What is known of the connection's server and session, for the values
  // of this run (its kind must be the kind the values are written for;
  // otherwise the kind alone is known).
  void setSqlSession(const SqlSession& session) { session_ = session; }
  // Whether a value of this run could not be placed: the statement must not
  // run.  Composes the statement first (values written and not yet shown).
  bool placementRefused();
  // Whether the statement still holds a placeholder of its template that no
  // value was written into, or a marker of the template's own text.
  // Without a run's placement: whether it holds a marker at all.  Composes
  // the statement first.
  bool holdsUnwrittenPlaceholder();
  // Whether a run began this statement from its template.
  bool begun() const { return placement_ && placement_->run; }

 private:
  friend class ConfigDbTriggerAction;

  // The placement of one template: its placeholders, the values written
  // so far, and the statement it last set.
  struct Placement {
    // Shared with the action's cache and the other runs: only read.
    std::shared_ptr<const TemplatePlaceholders> found;
    std::u16string base;
    std::unique_ptr<SqlPlacement> values;  // made with the first value
    std::u16string composed;
    bool refused = false;
    bool run = false;      // begun by beginRun
    bool pending = false;  // values written that text_ does not show yet
  };
  void settle();

  GWCmnString text_;
  // The action that placed values into this statement (it composes them).
  const ConfigDbTriggerAction* owner_ = nullptr;
  std::unique_ptr<Placement> placement_;
  std::optional<SqlSession> session_;
  // Begun by a run from a template that holds no placeholder and no
  // marker, and not rewritten since: nothing is left unwritten in it.
  bool plain_ = false;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_ACTION_STATEMENT_H_
