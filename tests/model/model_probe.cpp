// model_probe [MODEL OPTIONS]: the accelerations of the model that tarnwel's command line
// makes of the options (--lz, --mass, --a, --h), at each "r z" line of standard input, for
// model_reference_test.py. Prints per line "ar az" as the bits of each extended value
// (sign and exponent, significand, in hex), or "fault NAME" when the evaluation faults with
// the traps of a run.

#include <cstdio>
#include <cstdlib>
#include <span>

#include "cli/command_line.h"
#include "core/galaxy_field.h"
#include "platform/fault_trap.h"

namespace {

void print_bits(ext::Real x) {
  const ext::Bits b = ext::bits_of(x);
  std::printf("%04x:%016llx", static_cast<unsigned>(b.sign_exp),
              static_cast<unsigned long long>(b.mant));
}

}  // namespace

int main(int argc, char** argv) {
  const tarnwel::CommandLine command =
      tarnwel::parse_command_line(std::span<const char* const>(argv + 1, argc - 1));
  if (command.action != tarnwel::CommandLine::Action::kRun) {
    std::fprintf(stderr, "model_probe: %s\n", command.error.c_str());
    return 1;
  }
  const galaxy::Model model = tarnwel::model_of(command.model);
  double r = 0, z = 0;
  while (std::scanf("%lf %lf", &r, &z) == 2) {
    galaxy::Accel acc{};
    const auto fault = faults::trap_faults(
        [&] { acc = galaxy::star_accel(model, ext::from_double(r), ext::from_double(z)); });
    if (fault) {
      std::printf("fault %s\n", faults::fault_message(*fault));
      continue;
    }
    print_bits(acc.ar);
    std::printf(" ");
    print_bits(acc.az);
    std::printf("\n");
  }
  return 0;
}
