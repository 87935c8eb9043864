#include "catalog/station_data.h"

#include "catalog/station_catalog.h"

const EmbeddedStationDictionary* FindEmbeddedStationDictionary(int key)
{
    for (const EmbeddedStationDictionary& e : EmbeddedStationDictionaries()) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

std::vector<int> MissingStationDictionaries()
{
    std::vector<int> missing;
    for (int key = 0; key < kStationDictionaryCount; ++key) {
        if (FindEmbeddedStationDictionary(key) == nullptr)
            missing.push_back(key);
    }
    return missing;
}
