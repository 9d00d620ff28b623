#pragma once

// Putting typed texts (app name, slug, bundle ids, identity, profile path,
// version) into the generated build scripts so that each tool ends up with
// exactly the text that was typed and nothing of it is run or parsed as
// syntax. Each function escapes for one context; a value inside nested
// contexts goes through them from the innermost out, e.g. an app name in an
// XML attribute that a double-quoted sed replacement writes:
//
//   double_quoted(sed_replacement(xml_attribute(name)))
//
// NUL cannot be carried by any of these contexts (nor by an argument or a
// file name); every function drops it.

#include <optional>
#include <string>
#include <string_view>

namespace kv::release {

// Text inside "..." in bash: \ " $ ` get a backslash. A line break stays a
// line break (it is part of the string).
std::string double_quoted(std::string_view text);

// Text inside '...' in bash: each ' becomes '\'' (close, escaped quote, reopen).
std::string single_quoted(std::string_view text);

// Text after "# " on a comment line: a line break would end the comment and
// start a command, so LF and CR are written as the two characters \n and \r.
std::string comment_text(std::string_view text);

// A literal text as a sed basic regular expression between "/" delimiters:
// \ / . * [ ^ $ get a backslash; a line break becomes \n.
std::string sed_pattern(std::string_view text);

// A literal text as the replacement of a sed s/// command with "/"
// delimiters: \ & / get a backslash; a line break becomes backslash-newline.
std::string sed_replacement(std::string_view text);

// A literal text inside the lines of a sed a\ or i\ command: \ is doubled and
// a line break becomes backslash-newline (the text continues on the next line).
std::string sed_text(std::string_view text);

// The value of an XML attribute in double quotes: & < > " ' as entities, tab,
// LF and CR as character references (a parser would fold them to spaces);
// other control characters, which XML 1.0 cannot hold at all, are dropped.
std::string xml_attribute(std::string_view text);

// The content of a Kotlin "..." string (a Gradle build file): \ " $ get a
// backslash (a $ would start a string template, i.e. code); LF, CR and tab
// become \n, \r and \t.
std::string kotlin_string(std::string_view text);

// One escaping step by the name the script templates use for it.
enum class EscapeStep {
    DoubleQuoted,
    SingleQuoted,
    Comment,
    SedPattern,
    SedReplacement,
    SedText,
    XmlAttribute,
    KotlinString,
};

// "dq", "sq", "comment", "sed_pattern", "sed_replacement", "sed_text", "xml", "kotlin".
std::optional<EscapeStep> escape_step_named(std::string_view name);
std::string escape(std::string_view text, EscapeStep step);

}  // namespace kv::release
