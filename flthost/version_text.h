// What `flthost --version` prints.
#ifndef FLTHOST_VERSION_TEXT_H
#define FLTHOST_VERSION_TEXT_H

// "flthost (bmpfilter) 1.0.0\n32-bit x86 Linux build\n": the version of the
// tree flthost was built from, and for which system.
const char *VersionText();

#endif  // FLTHOST_VERSION_TEXT_H
