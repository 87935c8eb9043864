#include <cstdio>
#include <stdexcept>
#include <utility>

#include "catalog/station_catalog.h"
#include "catalog/station_data.h"

namespace {

// A dictionary whose data file was not there at build time stays empty, so that every key
// still exists; the data tests name the missing files.
void AddEmbeddedDictionary(StationMessageCatalog& catalog, int key)
{
    const EmbeddedStationDictionary* embedded = FindEmbeddedStationDictionary(key);
    if (embedded == nullptr) {
        catalog.Append(StationDictionary{key, {}});
        return;
    }
    std::string error;
    std::optional<StationDictionary> dictionary = BuildStationDictionaryFromTsv(key, embedded->tsv, error);
    if (!dictionary) {
        char name[32];
        std::snprintf(name, sizeof name, "dict_%02d.tsv", key);
        throw std::logic_error(std::string("station data ") + name + ", " + error);
    }
    catalog.Append(std::move(*dictionary));
}

} // namespace

void BuildStationMessageCatalog(StationMessageCatalog& catalog)
{
    for (int key : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15}) {
        AddEmbeddedDictionary(catalog, key);
    }
    AddSpulDictionary(catalog);
    AddThyssenDictionaries(catalog);
    AddDopplerDictionary(catalog);
    AddStepDictionary(catalog);
    AddBltDictionary(catalog);
    AddLisaDictionary(catalog);
    AddSchindlerDictionary(catalog);
    AddUelrDictionary(catalog);
    AddBg15Dictionary(catalog);
    AddMpplDictionaries(catalog);
    AddArkelDictionary(catalog);
    AddSodimasQiDictionary(catalog);
    AddOronaDictionary(catalog);
    AddDmgDictionary(catalog);
    AddMikElDictionary(catalog);
    AddKoneDictionary(catalog);
    AddS9Dictionary(catalog);
}

void AddSpulDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 13); }

void AddThyssenDictionaries(StationMessageCatalog& catalog)
{
    for (int key : {14, 17, 19, 24})
        AddEmbeddedDictionary(catalog, key);
}

void AddDopplerDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 16); }
void AddStepDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 18); }
void AddBltDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 20); }
void AddLisaDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 21); }
void AddSchindlerDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 22); }
void AddUelrDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 23); }
void AddBg15Dictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 25); }

void AddMpplDictionaries(StationMessageCatalog& catalog)
{
    AddEmbeddedDictionary(catalog, 6);
    AddEmbeddedDictionary(catalog, 26);
}

void AddArkelDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 27); }
void AddSodimasQiDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 28); }
void AddOronaDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 29); }
void AddDmgDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 30); }
void AddMikElDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 31); }
void AddKoneDictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 32); }
void AddS9Dictionary(StationMessageCatalog& catalog) { AddEmbeddedDictionary(catalog, 33); }
