// The model a table's figures and energies are taken in, as the options give it (--lz,
// --mass, --a, --h, as tarnwel takes them): each value a double, the model's own where not
// given, and the galaxy::Model made of them.
#pragma once

#include <string>

#include "command_line.h"
#include "galaxy_field.h"

namespace tarnwel_plot {

struct ModelValues {
  double lz = 1760, mass = 387200, a = 3.3, h = 0.325;

  // The model as tarnwel makes it of the same options, bit for bit.
  galaxy::Model model() const { return tarnwel::model_of({lz, mass, a, h}); }
  bool is_default() const { return lz == 1760 && mass == 387200 && a == 3.3 && h == 0.325; }
};

}  // namespace tarnwel_plot
