// placeholders.h - how the reference host answers a placeholder of a
// statement (#%-ItemValue%Tank.Level-%#) or an item text of an action
// (Tank.Level) when the plug-in asks for it through
// ExpandPlaceHolderToValues, and which item that is.
//
// The same rules serve a firing and the check, which resolves every
// placeholder of a project before anything runs: what one finds the other
// does.
#ifndef TALVIK_HOST_PLACEHOLDERS_H_
#define TALVIK_HOST_PLACEHOLDERS_H_

#include <functional>
#include <string>
#include <string_view>

namespace talvik::host {

// What a placeholder's kind word asks the host for.
enum class PlaceholderFamily {
  Item,        // a value, quality, timestamp or identifier of an item
  Variable,    // the same of a variable, which the host keeps as an item
  Characters,  // TAB, CRLF, CR, LF: the plug-in takes them from the placeholder
  Unknown,
};

// The parts of a placeholder's body (between "#%-" and "-%#"), split at
// "%" with empty pieces left out: the kind word, the item or variable, a
// format part.
struct PlaceholderParts {
  std::string kindWord;
  std::string name;
  std::string format;
};

// Whether the text is a placeholder (begins with "#%-", ends with "-%#"),
// not an item name.
bool isPlaceholder(std::string_view text);
PlaceholderParts placeholderPartsOf(std::string_view placeholder);
// Kind words in any letter case, as the plug-in compares them.
PlaceholderFamily placeholderFamilyOf(std::string_view kindWord);

// The host's answer: the item whose value, quality and timestamp go back,
// or why there is none.  An answer for the characters kinds has neither.
struct PlaceholderAnswer {
  std::string item;
  std::string why;  // not empty: not answered; the plug-in then does not run the statement
};

// isItem: whether a name is an item of the store; changedItem: the first
// changed item of the fire record, "" when no changed item fired the
// trigger (a periodic trigger).
PlaceholderAnswer answerPlaceholder(const std::string& text, const std::function<bool(const std::string&)>& isItem,
                                    const std::string& changedItem);

}  // namespace talvik::host

#endif  // TALVIK_HOST_PLACEHOLDERS_H_
