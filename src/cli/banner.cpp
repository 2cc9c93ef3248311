/*
 * Forwards the banner text kept in core to the caller's console sink.
 */
#include "cli/banner.h"

#include "core/banner.h"

namespace tarnwel {

void introd_prog(textio::TextSink& console) {
  console.put_text(kBannerText);
}

}  // namespace tarnwel
