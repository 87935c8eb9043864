// The device tree declares CDev::GetStationDictionaryKey; it is defined with the catalogue
// so that the tree does not depend on it.
#include "catalog/station_catalog.h"
#include "core/bus/device_tree.h"

int CDev::GetStationDictionaryKey() const { return StationDictionaryKey(m_Type, m_SubType); }
