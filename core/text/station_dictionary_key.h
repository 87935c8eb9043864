#pragma once

// Which station message dictionary serves a lift unit: a table of the unit's type and its
// station subtype, kept with the other kind tables so that the device tree can answer it
// without the catalogue.

// Dictionary key 0..33 from the lift unit's type and its station subtype; 0 for every pair
// the selection does not list.
int StationDictionaryKey(int unitType, int stationSubtype);
