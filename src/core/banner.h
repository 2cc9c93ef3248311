// The introductory banner that opens every run on the console, as text with LF line ends:
// each face sends it out in its own way (tarnwel with CR LF).
#pragma once

namespace tarnwel {

inline constexpr const char* kBannerText =
    "\n\n\nNumerical integration of the movement of a star\n"
    "in the Galaxy starting from the neighbourhood of the Sun\n"
    "given its initial position and velocity in the system (r,z)\n"
    "References: Lectures on Physics Vol 1 pag. 9-6\n"
    "Galactic model: two-author article, 1987, The Astronomical Journal Vol 94, 666\n\n"
    "Input Data: ASCII file 'tarnwel.in' with the following format:\n"
    "  r,z = the galactic cilindrical coordinates of the star at t=0\n"
    "  vr,vz = the galactic velocities of the star at t=0\n"
    "  eps = the time integration step\n"
    "  N = number of steps\n"
    "  S = step write\n\n"
    "Output Data: ASCII file 'tarnwel.out' with the following format:\n"
    "  i = current step\n"
    "  t = current moment of time\n"
    "  r,z = the galactic coordinates of the star at t\n"
    "  vr,vz = the galactic velocities  of the star  at t+eps/2\n"
    "  ar,az = the galactic accelerations of the star at t\n\n";

}  // namespace tarnwel
