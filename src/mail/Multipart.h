#pragma once

#include "mail/LineSplitter.h"

#include <vector>

// Leaf entities of a multipart entity, nested multiparts flattened; entities
// nested deeper than TOrnMsg::MaxMimeDepth are dropped. Every leaf is a run
// of the given lines, so the leaves are views into them.
std::vector<TLineSpan> SplitMultipart(TLineSpan lines, int depth = 0);
