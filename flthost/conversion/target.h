// Which layout a conversion writes, apart from how its rows move: the depth
// asked for, or the input's own, where the output kind holds it and no pixel
// changes; otherwise the refusal, with the depths that would keep every
// pixel. PNG output takes the depth asked for, else the smallest that keeps
// every pixel: grey or palette up to 8 bits, else RGB (the input's own
// direct colour); its colours are counted unless RGB is asked for.
#ifndef FLTHOST_CONVERSION_TARGET_H
#define FLTHOST_CONVERSION_TARGET_H

#include <cstdint>
#include <string>

#include "adapter/image.h"
#include "conversion/depth_conversion.h"
#include "formats/output_kinds.h"

struct TargetRequest {
    const OutputKind *kind;
    int32_t depth = 0;  // bits per pixel asked for; 0: the input's own
};

// The input as the target sees it: the layout its rows come in, and the
// depth that keeps what its file stores.
struct SourceLayout {
    Image layout;
    int32_t ownDepth = 0;
};

// The target's size, depth, resolution and (where the source's serves)
// palette, before the colours are counted.
Image PlanTarget(const TargetRequest &request, const SourceLayout &source);

// False, with the refusal, when the target's file could not hold it: checked
// before any colour is counted.
bool TargetFitsFile(const TargetRequest &request, const Image &target, std::string *refusal);

// Whether the colours must be counted before the target is settled.
bool TargetNeedsCensus(const TargetRequest &request, const SourceLayout &source, const Image &target);

// Whether the colours counted so far settle the target whatever the rest
// of the picture holds: a PNG's colours once they are more than a palette
// holds.
bool CensusSettlesTarget(const TargetRequest &request, const ColourSummary &summary);

// Settles the target once the colours are counted (`census`), or without
// them (null) when none is needed: false, with the refusal, when the target
// would lose pixels or its kind cannot hold it.
bool SettleTarget(const TargetRequest &request, const SourceLayout &source, const ColourCensus *census, Image *target,
                  std::string *refusal);

#endif  // FLTHOST_CONVERSION_TARGET_H
