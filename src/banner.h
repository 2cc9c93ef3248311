// The introductory banner that opens every run on the console.
#pragma once

#include "platform/text_io.h"

namespace tarnwel {

// The introductory banner, on the console.
void introd_prog(textio::TextSink& console);

}  // namespace tarnwel
