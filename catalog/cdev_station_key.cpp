// The device tree declares CDev::GetStationDictionaryKey; it is defined with the catalogue
// so that the tree does not depend on it. Built only when core/device_tree.h exists.
#include "catalog/station_catalog.h"
#include "core/device_tree.h"

int CDev::GetStationDictionaryKey() const { return StationDictionaryKey(type, subtype); }
