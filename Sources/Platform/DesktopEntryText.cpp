/*
 * Converts text to and from desktop entry values. entryString escapes a string value. execArgument
 * quotes one Exec argument and then applies that string escape over the result. execProgram reads
 * in the opposite order: it undoes the string escapes first, then the quoting of the first word.
 * Writing and reading must keep these opposite orders, or backslashes come out doubled or lost.
 */
#include "Platform/DesktopEntryText.h"

namespace fernlatch::platform {

namespace {

// A string value with its escapes (\s \n \t \r \\) undone; any other backslash stays for the Exec line's
// quoting.
std::string unescaped(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end is copied as it stands, so value[++i] never reads past the
        // end.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        // Escapes not listed here, such as \" or \$, keep both characters, so execProgram can
        // still undo the Exec quoting afterwards.
        default:
            text += '\\';
            text += value[i];
        }
    }
    return text;
}

}  // namespace

std::string entryString(std::string_view text) {
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // For a"b%c the quoted text is "a\"b%%c", and entryString then doubles the backslash to
        // give "a\\"b%%c".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return entryString(quoted + '"');
}

std::string execProgram(std::string_view value) {
    const std::string command = unescaped(value);
    // Only spaces are skipped, not tabs.
    const auto start = command.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    std::string program;
    const bool quoted = command[start] == '"';
    for (std::size_t i = start + (quoted ? 1 : 0); i < command.size(); ++i) {
        const char c = command[i];
        // An unquoted word ends at the first space, a quoted one at its closing quote, and either
        // ends at the end of the text if no such character comes.
        if (quoted ? c == '"' : c == ' ') break;
        // Inside quotes a backslash takes the next character as it is, and a trailing backslash is
        // kept. %% becomes % whether the word is quoted or not.
        if (quoted && c == '\\' && i + 1 < command.size()) {
            program += command[++i];
        } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
            program += command[++i];
        } else {
            program += c;
        }
    }
    return program;
}

}  // namespace fernlatch::platform
