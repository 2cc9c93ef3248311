// tarnwel's introductory banner on its console.
#pragma once

#include "platform/text_io.h"

namespace tarnwel {

// The banner (core/banner.h), on the console.
void introd_prog(textio::TextSink& console);

}  // namespace tarnwel
