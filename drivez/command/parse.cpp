/*
 * Cuts command lines into pieces and handles DOS names, as plain work on strings without any file
 * access. split_name separates the name from a tail, which keeps its leading separator, and
 * split_words or split_plain then cut such a tail into words. The wild card functions all rest on
 * fcb_form: once names are laid out in eleven fixed places, matching and building go place by
 * place. No function keeps state between calls.
 */
#include "drivez/command/parse.h"

#include <cstring>
#include <utility>

#include "drivez/command/builtins.h"
#include "drivez/common/progutil.h"

bool is_delim(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}

std::string upper(std::string s) {
    return progutil::upper(std::move(s));
}

bool same_text(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

std::vector<std::string> split_pipes(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : line) {
        // The quotes stay in the piece, so later steps can still see what they protect.
        if (c == '"')
            quoted = !quoted;
        if (c == '|' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece is added even when empty: "A|" gives "A" and "", and an empty line gives one
    // empty piece.
    out.push_back(cur);
    return out;
}

std::string take_redirs(const std::string& cmd, Redirs* r) {
    std::string out;
    bool quoted = false;
    size_t i = 0;
    while (i < cmd.size()) {
        char c = cmd[i];
        if (c == '"')
            quoted = !quoted;
        if (quoted || (c != '<' && c != '>')) {
            out += c;
            ++i;
            continue;
        }
        bool append = false;
        ++i;
        if (c == '>' && i < cmd.size() && cmd[i] == '>') {
            append = true;
            ++i;
        }
        while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '\t'))
            ++i;
        std::string file;
        while (i < cmd.size() && !std::strchr(" \t<>|", cmd[i]))
            file += cmd[i++];
        // A missing name only sets the flag; i is already past the sign, so the scan moves on.
        if (file.empty()) {
            r->bad = true;
            continue;
        }
        if (c == '<') {
            r->in = file;
        } else {
            r->out = file;
            r->append = append;
        }
        // The blank keeps the text on both sides of a redirection apart. It also stays at the end,
        // so "sort>out" comes back as "sort ".
        if (!out.empty() && out.back() != ' ' && out.back() != '\t')
            out += ' ';
    }
    return out;
}

void split_name(const std::string& line, std::string* name, std::string* tail,
                std::string* raw) {
    size_t i = 0;
    while (i < line.size() && (is_delim(line[i]) || line[i] == '@'))
        ++i;
    static const char kFirst[] = " \t,;=/<>|\"[]+\\.";
    static const char kSecond[] = " \t,;=/<>|\"[]+";
    size_t n = i;
    while (n < line.size() && !std::strchr(kFirst, line[n]))
        ++n;
    // The first scan stopped at a point or backslash, and whether it ends the name depends on the
    // text before it. For "cd\dos" the built-in CD keeps the cut and the tail is "\dos". Otherwise
    // the scan starts again with both characters allowed, so "tool.exe /x" gives TOOL.EXE and "
    // /x".
    if (n < line.size() && (line[n] == '\\' || line[n] == '.')) {
        std::string head = upper(line.substr(i, n - i));
        if (!is_builtin(head.c_str())) {
            n = i;
            while (n < line.size() && !std::strchr(kSecond, line[n]))
                ++n;
        }
    }
    *name = upper(line.substr(i, n - i));
    if (raw)
        *raw = line.substr(i, n - i);
    *tail = line.substr(n);
}

std::string skip_delims(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && is_delim(s[i]))
        ++i;
    return s.substr(i);
}

namespace {

// The words of a tail between delimiters. With switches, a "/" also ends a word and
// starts one of its own, which comes back upper-cased.
std::vector<std::string> split_tail(const std::string& tail, bool switches) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && is_delim(tail[i]))
            ++i;
        // Delimiters at the end of the tail must not produce an empty word; callers look at a
        // word's first character unchecked.
        if (i >= tail.size())
            break;
        std::string w;
        // The slash is taken before the loop below, which stops at a slash; without this step the
        // scan would stand still on it. "/w/p" gives "/W" and "/P".
        bool sw = switches && tail[i] == '/';
        if (sw)
            w += tail[i++];
        while (i < tail.size() && !is_delim(tail[i]) && !(switches && tail[i] == '/'))
            w += tail[i++];
        out.push_back(sw ? upper(w) : w);
    }
    return out;
}

}  // namespace

std::vector<std::string> split_words(const std::string& tail) {
    return split_tail(tail, true);
}

std::vector<std::string> split_plain(const std::string& tail) {
    return split_tail(tail, false);
}

bool has_wild(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// Only "\" and ":" count as separators here and in file_part; a "/" stays part of the name.
std::string dir_part(const std::string& path) {
    size_t p = path.find_last_of("\\:");
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string file_part(const std::string& path) {
    size_t p = path.find_last_of("\\:");
    return p == std::string::npos ? path : path.substr(p + 1);
}

namespace {

void fill_field(const std::string& part, char* dst, int width) {
    int k = 0;
    for (size_t i = 0; i < part.size() && k < width; ++i) {
        char c = part[i];
        if (c == '*') {
            while (k < width)
                dst[k++] = '?';
            break;
        }
        dst[k++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    while (k < width)
        dst[k++] = ' ';
}

}  // namespace

std::string fcb_form(const std::string& path) {
    std::string name = file_part(path);
    char f[11];
    // These two directory names consist of points, which the split below would take for the start
    // of an extension.
    if (name == "." || name == "..") {
        std::memset(f, ' ', 11);
        std::memcpy(f, name.data(), name.size());
        return std::string(f, 11);
    }
    // The first point divides the name: "README.TXT" becomes "README", two blanks and "TXT".
    size_t dot = name.find('.');
    fill_field(name.substr(0, dot), f, 8);
    fill_field(dot == std::string::npos ? std::string() : name.substr(dot + 1), f + 8, 3);
    return std::string(f, 11);
}

bool wild_match(const std::string& pattern, const std::string& name) {
    std::string p = fcb_form(pattern), n = fcb_form(name);
    // A "?" also matches the blank padding, so "A?.TXT" matches "A.TXT" as well as "AB.TXT".
    for (int i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i])
            return false;
    return true;
}

std::string wild_build(const std::string& tmpl, const std::string& name) {
    std::string t = fcb_form(tmpl), s = fcb_form(name);
    std::string r(11, ' ');
    // Characters are taken by place, not by order: "NEW?.*" with "ABCDE.TXT" takes the D from the
    // fourth place and gives "NEWD.TXT".
    for (int i = 0; i < 11; ++i)
        r[i] = t[i] == '?' ? s[i] : t[i];
    std::string base = r.substr(0, 8), ext = r.substr(8);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    while (!ext.empty() && ext.back() == ' ')
        ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}
