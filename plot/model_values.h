// The model a table's figures and energies are taken in, as the options give it (--lz,
// --mass, --a, --h, as tarnwel takes them): each value a double, the model's own where not
// given, and the galaxy::Model made of them.
#pragma once

#include <string>

#include "core/galaxy_field.h"
#include "core/model_options.h"

namespace tarnwel_plot {

struct ModelValues {
  double lz = galaxy::kDefaultLz, mass = galaxy::kDefaultMass, a = galaxy::kDefaultA,
         h = galaxy::kDefaultH;

  // The values of the options given, the model's own where not.
  static ModelValues of(const tarnwel::ModelOptions& given) {
    const ModelValues own;
    return {given.lz.value_or(own.lz), given.mass.value_or(own.mass), given.a.value_or(own.a),
            given.h.value_or(own.h)};
  }
  // The model as tarnwel makes it of the same options, bit for bit.
  galaxy::Model model() const { return tarnwel::model_of({lz, mass, a, h}); }
  bool is_default() const {
    const ModelValues own;
    return lz == own.lz && mass == own.mass && a == own.a && h == own.h;
  }
};

}  // namespace tarnwel_plot
