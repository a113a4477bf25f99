/*
 * Builds the shown forms of names on platform::visibleText: shownFileName only cleans a name,
 * while shownName also folds spaces and cuts the result to the name limits.
 */
#include "FernLatchMenu/Services/ShownText.h"

#include "Platform/UnicodeText.h"

namespace fernlatch::menu {

std::string shownFileName(std::string_view name) {
    return platform::visibleText(name);
}

std::string shownName(std::string_view name) {
    const std::string spaced = shownFileName(name);
    std::string joined;
    bool inSpace = false;
    // Each run of spaces becomes one space, written only before the next kept character, so runs
    // at either end vanish: "  a   b " becomes "a b".
    for (const char c : spaced) {
        if (c == ' ') {
            inSpace = true;
            continue;
        }
        if (inSpace && !joined.empty()) joined += ' ';
        inSpace = false;
        joined += c;
    }
    std::string cut = platform::characterPrefix(joined, nameLimit, nameByteLimit);
    // The fold removes end spaces, but the cut can stop right after an inner one.
    if (cut.ends_with(' ')) cut.pop_back();  // the cut fell after a space
    return cut;
}

}  // namespace fernlatch::menu
