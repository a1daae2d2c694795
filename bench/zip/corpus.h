#pragma once

#include <string>
#include <vector>

// The mixed corpus of the deflate benchmark: files of this machine's standard packages where they
// are certain to exist, generated data for the rest (fixed seeds, so every run sees the same bytes).
struct CorpusItem
{
    std::string name;
    std::string description;
    std::vector<unsigned char> data;
};

const std::vector<CorpusItem> &corpus();
