// Host files in tests: a file's whole content, and text cut into lines.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace hostfile {

// The file's bytes as they are; empty if it cannot be read.
inline std::string readfile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The lines of text, without their '\n'.
inline std::vector<std::string> splitlines(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l))
        v.push_back(l);
    return v;
}

}  // namespace hostfile
