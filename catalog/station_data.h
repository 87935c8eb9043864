#pragma once

#include <span>
#include <string_view>
#include <vector>

// The dictionary data files compiled into the program (catalog/data/dict_NN.tsv), in
// ascending key. The definition is generated at build time.
struct EmbeddedStationDictionary {
    int key;
    std::string_view tsv; // the file's bytes exactly
};

std::span<const EmbeddedStationDictionary> EmbeddedStationDictionaries();

// The file of one key, or null when no file was there at build time.
const EmbeddedStationDictionary* FindEmbeddedStationDictionary(int key);

// Keys 0..33 that have no data file in this build.
std::vector<int> MissingStationDictionaries();
