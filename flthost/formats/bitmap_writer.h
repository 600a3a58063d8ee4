// Bitmap output through the module's fltSave, in the variant the kind names.
#ifndef FLTHOST_FORMATS_BITMAP_WRITER_H
#define FLTHOST_FORMATS_BITMAP_WRITER_H

#include "formats/output_kinds.h"

// The module creates the file when the rows are written, and closes it
// before WriteRows returns: a writer that never writes leaves no file.
std::unique_ptr<RowWriter> StartBitmapWriter(const OutputKind &kind, const std::string &path, const Image &layout,
                                             const OutputSettings &settings, std::string *problem);

#endif  // FLTHOST_FORMATS_BITMAP_WRITER_H
