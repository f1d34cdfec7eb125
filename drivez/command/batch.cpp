/*
 * Runs batch files from a stack of frames with the innermost on top; a frame holds the file's
 * path, a byte offset, the parameters and the echo setting to restore. No file stays open between
 * lines: batch_next_line opens it again at the saved offset, takes one line and moves the offset
 * on, while batch_goto sets the same offset to just after a label. When a file ends, cannot be
 * opened or lacks the label, its frame is popped and the next call reads from the frame below.
 */
#include "drivez/command/batch.h"

#include "machine/kernel/doskernel.h"
#include "drivez/command/conio.h"
#include "drivez/command/parse.h"
#include "drivez/command/shell.h"

namespace {

struct Frame {
    std::string path;
    long pos = 0;  // offset of the next line
    std::vector<std::string> args;
    size_t shift = 0;
    bool saved_echo = true;
};

std::vector<Frame>& frames() {
    static std::vector<Frame> f;
    return f;
}

// Puts back the echo setting saved at the push, so ECHO OFF in a batch file ends with it.
// References to the popped frame must not be used afterwards.
void pop() {
    auto& f = frames();
    if (f.empty())
        return;
    shell().echo = f.back().saved_echo;
    f.pop_back();
}

// Read the file from `pos` on: at most `limit` bytes. False when it cannot be opened.
bool read_from(const std::string& path, long pos, size_t limit, std::string* data) {
    int h;
    if (dos_open(path.c_str(), DOSOPEN_READ, &h) != 0)
        return false;
    long at = 0;
    data->clear();
    if (dos_lseek(h, pos, DOSSEEK_SET, &at) == 0) {
        char buf[4096];
        // The limit decides whether another block is read; with 1024, one full block of 4096 bytes
        // is enough.
        while (data->size() < limit) {
            unsigned done = 0;
            if (dos_read(h, buf, sizeof buf, &done) != 0 || done == 0)
                break;
            data->append(buf, done);
        }
    }
    dos_close(h);
    return true;
}

// One line of the text from offset i: its text and the offset after its line end.
// False at the end of the text (or a ^Z).
bool take_line(const std::string& data, size_t* i, std::string* line) {
    size_t p = *i;
    // The ^Z is never stepped over, so a line ending in it is delivered first and the next call
    // stops here.
    if (p >= data.size() || data[p] == 26)
        return false;
    line->clear();
    while (p < data.size() && data[p] != '\r' && data[p] != '\n' && data[p] != 26)
        *line += data[p++];
    if (p < data.size() && data[p] == '\r')
        ++p;
    if (p < data.size() && data[p] == '\n')
        ++p;
    *i = p;
    return true;
}

// Reduces a label to its comparable form: ":longlabel1 text" becomes "LONGLABE".
std::string label_of(const std::string& text) {
    std::string s = skip_delims(text);
    if (!s.empty() && s[0] == ':')
        s = s.substr(1);
    size_t n = 0;
    while (n < s.size() && !is_delim(s[n]))
        ++n;
    return upper(s.substr(0, n < 8 ? n : 8));
}

}  // namespace

void batch_start(const std::string& path, const std::vector<std::string>& args, bool call) {
    auto& f = frames();
    // The frame is reused with its old saved_echo, so a chain of files restores the echo state
    // from before its first one.
    if (!call && !f.empty()) {
        Frame& top = f.back();
        top.path = path;
        top.pos = 0;
        top.args = args;
        top.shift = 0;
        return;
    }
    Frame fr;
    fr.path = path;
    fr.args = args;
    fr.saved_echo = shell().echo;
    f.push_back(fr);
}

size_t batch_depth() {
    return frames().size();
}

bool batch_next_line(std::string* line) {
    auto& f = frames();
    if (f.empty())
        return false;
    Frame& top = f.back();
    std::string data;
    if (!read_from(top.path, top.pos, 1024, &data)) {
        err_line("Batch file missing");
        pop();
        return false;
    }
    size_t i = 0;
    if (!take_line(data, &i, line)) {
        pop();
        return false;
    }
    // The offset i counts from pos, where data began, so it is added; batch_goto reads from 0 and
    // assigns it.
    top.pos += static_cast<long>(i);
    return true;
}

std::string batch_expand(const std::string& line) {
    auto& f = frames();
    std::string out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= line.size()) {
            ++i;
            break;
        }
        char n = line[i + 1];
        if (n >= '0' && n <= '9') {
            if (!f.empty()) {
                // With a shift of 1, %1 takes args[2]; a parameter past the end expands to
                // nothing.
                size_t k = f.back().shift + static_cast<size_t>(n - '0');
                if (k < f.back().args.size())
                    out += f.back().args[k];
            }
            i += 2;
        } else if (n == '%') {
            out += '%';
            i += 2;
        } else {
            size_t j = line.find('%', i + 1);
            if (j == std::string::npos) {
                ++i;  // a lone percent sign is dropped
                continue;
            }
            const char* v = env_get(line.substr(i + 1, j - i - 1));
            if (v)
                out += v;
            i = j + 1;
        }
    }
    return out;
}

bool batch_goto(const std::string& label) {
    auto& f = frames();
    if (f.empty())
        return true;
    Frame& top = f.back();
    std::string want = label_of(label);
    std::string data;
    if (!read_from(top.path, 0, static_cast<size_t>(-1), &data)) {
        err_line("Batch file missing");
        pop();
        return false;
    }
    size_t i = 0;
    std::string line;
    while (take_line(data, &i, &line)) {
        std::string s = skip_delims(line);
        // The first matching line wins, even when it lies before the GOTO.
        if (!s.empty() && s[0] == ':' && label_of(s) == want) {
            top.pos = static_cast<long>(i);
            return true;
        }
    }
    err_line("Label not found");
    pop();
    return false;
}

void batch_shift() {
    auto& f = frames();
    // Stopping at args.size() is enough, as %0 to %9 are all empty by then.
    if (!f.empty() && f.back().shift < f.back().args.size())
        ++f.back().shift;
}

void batch_end_all() {
    while (!frames().empty())
        pop();
}

void batch_break() {
    out_puts("^C\r\n");
    if (!frames().empty() && ask_yn("Terminate batch job (Y/N)? "))
        batch_end_all();
}
