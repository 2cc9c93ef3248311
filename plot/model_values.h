// The model a table's figures and energies are taken in, as the options give it (--lz,
// --mass, --a, --h, as tarnwel takes them): each value a double, the model's own where not
// given, and the galaxy::Model made of them.
#pragma once

#include <string>

#include "galaxy_field.h"

namespace tarnwel_plot {

struct ModelValues {
  double lz = 1760, mass = 387200, a = 3.3, h = 0.325;

  // M, a and h widened from their doubles; L2 = Lz * Lz in extended precision. The model's
  // own, bit for bit, for the defaults.
  galaxy::Model model() const {
    const ext::Real l = ext::from_double(lz);
    return {ext::from_double(mass), ext::from_double(a), ext::from_double(h), l * l};
  }
  bool is_default() const { return lz == 1760 && mass == 387200 && a == 3.3 && h == 0.325; }
};

}  // namespace tarnwel_plot
