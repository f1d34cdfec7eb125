// COMMAND.COM's command lines and batch lines: pipes, redirections, the command name
// and its tail, the words of a tail, % substitutions, and the COPY and REN name
// builders. Nothing is run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drivez/command/batch.h"
#include "drivez/command/parse.h"
#include "tests/fuzz/fuzzmachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmachine::start();
    std::string line(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
    std::string expanded = batch_expand(line);
    for (const std::string& piece : split_pipes(expanded)) {
        Redirs r;
        std::string cmd = take_redirs(piece, &r);
        std::string name, tail, raw;
        split_name(cmd, &name, &tail, &raw);
        std::vector<std::string> words = split_words(tail);
        (void)split_plain(tail);
        (void)skip_delims(tail);
        for (const std::string& w : words) {
            (void)fcb_form(w);
            if (has_wild(w))
                (void)wild_match(w, name);
            (void)wild_build(w, file_part(name));
            (void)dir_part(w);
        }
    }
    return 0;
}
