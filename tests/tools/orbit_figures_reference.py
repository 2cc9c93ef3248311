#!/usr/bin/env python3
"""Reference figures for tarnwel-plot's tests, computed independently of the C++ code.

rperi, rap and e are those of the spherical radius sqrt(r^2 + z^2) (as galpy names them),
Rmin and Rmax the extremes of the cylindrical r; Tr the mean time between the pericentres of
the spherical radius (Tr_cylindrical, between the minima of r, for comparison).

The model: Phi = -387200 / sqrt(r^2 + (3.3 + sqrt(z^2 + 0.325^2))^2), and the centrifugal
term of Lz = 1760, so that E = (vr^2 + vz^2)/2 + Phi + 1760^2 / (2 r^2). The accelerations
are the derivatives of E's potential part, written out here from the formula (not from the
program's order of operations), in double precision.

1. The orbit's figures for the input 8 0.5 10 -20 over t = 0 to 19.999 (the example run
   eps = 0.001, N = 20000, S = 20, whose last row is at t = 19.980 and whose last step at
   t = 19.999): integrated with classical RK4 at h = 1e-4, a different scheme from the
   leapfrog, with the extremes of r and z and the crossings of z = 0 located by cubic
   (Hermite) interpolation between steps, from the derivatives.
2. The same figures of the leapfrog's own orbit at eps = 0.001, every step (a leapfrog in
   double precision written here from the scheme): extremes by the parabola through the
   three steps around them, crossings by the line between two steps. They differ from the
   true orbit's of 1. by the leapfrog's error (about 1.5e-4 at the apocentre).
3. The leapfrog's largest relative energy error, evaluated directly at every step
   (velocities brought back by -(eps/2) a), for eps = 0.01 (N = 10, S = 3, steps 0..8),
   eps = 0.001 and eps = 0.0001 (to t = 19.999 resp. 19.9999).
Usage: orbit_figures_reference.py  (prints the values the tests use)
"""
import math

M, A, H, L2 = 387200.0, 3.3, 0.325, 3097600.0


def potential(r, z):
    zeta = math.sqrt(z * z + H * H)
    return -M / math.sqrt(r * r + (A + zeta) ** 2) + L2 / (2 * r * r)


def accel(r, z):
    zeta = math.sqrt(z * z + H * H)
    d = (r * r + (A + zeta) ** 2) ** 1.5
    ar = -M * r / d + L2 / r ** 3
    az = -M * (A + zeta) * z / (zeta * d)
    return ar, az


def energy(r, z, vr, vz):
    return (vr * vr + vz * vz) / 2 + potential(r, z)


def rk4_figures(t_end, h=1e-4):
    def f(s):
        r, z, vr, vz = s
        ar, az = accel(r, z)
        return (vr, vz, ar, az)

    s = (8.0, 0.5, 10.0, -20.0)
    t = 0.0
    rmin = rmax = s[0]
    zabs = abs(s[1])
    peri, apo, up, speri, sapo, speri_t = [], [], [], [], [], []
    smin = smax = math.hypot(s[0], s[1])
    steps = int(round(t_end / h))
    for _ in range(steps):
        k1 = f(s)
        k2 = f(tuple(x + h / 2 * k for x, k in zip(s, k1)))
        k3 = f(tuple(x + h / 2 * k for x, k in zip(s, k2)))
        k4 = f(tuple(x + h * k for x, k in zip(s, k3)))
        n = tuple(x + h / 6 * (a + 2 * b + 2 * c + d) for x, a, b, c, d in zip(s, k1, k2, k3, k4))
        # vr changes sign: an extreme of r; vz changes sign: an extreme of z; z: a crossing.
        if s[2] < 0 <= n[2] or s[2] > 0 >= n[2]:
            tt, rr = extreme(t, h, s[0], s[2], k1[2], n[0], n[2], f(n)[2])
            (peri if s[2] < 0 else apo).append((tt, rr))
        if s[3] * n[3] <= 0 and s[3] != 0:
            tt, zz = extreme(t, h, s[1], s[3], k1[3], n[1], n[3], f(n)[3])
            zabs = max(zabs, abs(zz))
        if s[1] < 0 <= n[1]:
            up.append(t + h * bisect(lambda u: hermite(u, h, s[1], s[3], n[1], n[3]), 0, 1))
        # r vr + z vz changes sign: an extreme of the spherical radius.
        g0, g1 = s[0] * s[2] + s[1] * s[3], n[0] * n[2] + n[1] * n[3]
        if g0 * g1 <= 0 and g0 != 0:
            def rs(u):
                return math.hypot(hermite(u, h, s[0], s[2], n[0], n[2]),
                                  hermite(u, h, s[1], s[3], n[1], n[3]))
            lo, hi = 0.0, 1.0
            for _ in range(100):  # ternary search for the extreme of rs on the step
                m1, m2 = lo + (hi - lo) / 3, hi - (hi - lo) / 3
                if (rs(m1) < rs(m2)) == (g0 < 0):
                    hi = m2
                else:
                    lo = m1
            (speri if g0 < 0 else sapo).append(rs((lo + hi) / 2))
            if g0 < 0:
                speri_t.append(t + h * (lo + hi) / 2)
        s, t = n, t + h
        rmin, rmax, zabs = min(rmin, s[0]), max(rmax, s[0]), max(zabs, abs(s[1]))
        smin, smax = min(smin, math.hypot(s[0], s[1])), max(smax, math.hypot(s[0], s[1]))
    rperi = min([smin] + speri)
    rap = max([smax] + sapo)
    return {
        "rperi": rperi,
        "rap": rap,
        "e": (rap - rperi) / (rap + rperi),
        "Rmin": min([rmin] + [p[1] for p in peri]),
        "Rmax": max([rmax] + [p[1] for p in apo]),
        "zmax": zabs,
        "Tr": (speri_t[-1] - speri_t[0]) / (len(speri_t) - 1),
        "pericentres": len(speri_t),
        "Tr_cylindrical": (peri[-1][0] - peri[0][0]) / (len(peri) - 1),
        "Tz": (up[-1] - up[0]) / (len(up) - 1),
        "crossings": len(up),
    }


def hermite(u, h, x0, v0, x1, v1):
    """Cubic Hermite interpolant of x on [0, 1] (u = fraction of the step)."""
    h00, h10 = 2 * u**3 - 3 * u**2 + 1, u**3 - 2 * u**2 + u
    h01, h11 = -2 * u**3 + 3 * u**2, u**3 - u**2
    return h00 * x0 + h10 * h * v0 + h01 * x1 + h11 * h * v1


def bisect(g, lo, hi):
    glo = g(lo)
    for _ in range(60):
        mid = (lo + hi) / 2
        if (g(mid) < 0) == (glo < 0):
            lo, glo = mid, g(mid)
        else:
            hi = mid
    return (lo + hi) / 2


def extreme(t, h, x0, v0, a0, x1, v1, a1):
    """The extreme of x where its derivative v (Hermite from v, a) vanishes."""
    u = bisect(lambda w: hermite(w, h, v0, a0, v1, a1), 0, 1)
    return t + u * h, hermite(u, h, x0, v0, x1, v1)


def leapfrog_figures(eps, last_step):
    r, z, vr, vz = 8.0, 0.5, 10.0, -20.0
    ar, az = accel(r, z)
    vr += eps / 2 * ar
    vz += eps / 2 * az
    t = 0.0
    samples = [(t, r, z, vr - eps / 2 * ar)]
    for _ in range(last_step):
        t += eps
        r += eps * vr
        z += eps * vz
        ar, az = accel(r, z)
        vr += eps * ar
        vz += eps * az
        samples.append((t, r, z, vr - eps / 2 * ar))

    def vertex(a, b, c):
        den = a - 2 * b + c
        return b - (a - c) ** 2 / (8 * den) if den != 0 else b

    rs = [s[1] for s in samples]
    zs = [s[2] for s in samples]
    peri, apo, zext, up = [], [], [], []
    for k in range(1, len(samples) - 1):
        if rs[k] < rs[k - 1] and rs[k] <= rs[k + 1]:
            den = rs[k - 1] - 2 * rs[k] + rs[k + 1]
            peri.append((samples[k][0] + eps * (rs[k - 1] - rs[k + 1]) / (2 * den),
                         vertex(rs[k - 1], rs[k], rs[k + 1])))
        if rs[k] > rs[k - 1] and rs[k] >= rs[k + 1]:
            apo.append(vertex(rs[k - 1], rs[k], rs[k + 1]))
        if (zs[k] > zs[k - 1] and zs[k] >= zs[k + 1]) or (zs[k] < zs[k - 1] and zs[k] <= zs[k + 1]):
            zext.append(abs(vertex(zs[k - 1], zs[k], zs[k + 1])))
    for (t0, r0, z0, v0), (t1, r1, z1, v1) in zip(samples, samples[1:]):
        if z0 < 0 <= z1:
            f = -z0 / (z1 - z0)
            up.append(t0 + f * (t1 - t0))
    ss = [math.hypot(r, z) for r, z in zip(rs, zs)]
    sext, speri_t = [[], []], []
    for k in range(1, len(samples) - 1):
        if ss[k] < ss[k - 1] and ss[k] <= ss[k + 1]:
            sext[0].append(vertex(ss[k - 1], ss[k], ss[k + 1]))
            den = ss[k - 1] - 2 * ss[k] + ss[k + 1]
            speri_t.append(samples[k][0] + eps * (ss[k - 1] - ss[k + 1]) / (2 * den))
        if ss[k] > ss[k - 1] and ss[k] >= ss[k + 1]:
            sext[1].append(vertex(ss[k - 1], ss[k], ss[k + 1]))
    rperi = min([min(ss)] + sext[0])
    rap = max([max(ss)] + sext[1])
    return {
        "rperi": rperi,
        "rap": rap,
        "e": (rap - rperi) / (rap + rperi),
        "Rmin": min(min(rs), min(p[1] for p in peri)),
        "Rmax": max(max(rs), max(apo)),
        "zmax": max(max(abs(z) for z in zs), max(zext)),
        "Tr": (speri_t[-1] - speri_t[0]) / (len(speri_t) - 1),
        "pericentres": len(speri_t),
        "Tr_cylindrical": (peri[-1][0] - peri[0][0]) / (len(peri) - 1),
        "Tz": (up[-1] - up[0]) / (len(up) - 1),
    }


def leapfrog_error(eps, last_step):
    r, z, vr, vz = 8.0, 0.5, 10.0, -20.0
    ar, az = accel(r, z)
    e0 = energy(r, z, vr, vz)
    vr += eps / 2 * ar
    vz += eps / 2 * az
    worst = 0.0
    for _ in range(last_step):
        r += eps * vr
        z += eps * vz
        ar, az = accel(r, z)
        vr += eps * ar
        vz += eps * az
        e = energy(r, z, vr - eps / 2 * ar, vz - eps / 2 * az)
        err = (e - e0) / abs(e0)
        if abs(err) > abs(worst):
            worst = err
    return worst


if __name__ == "__main__":
    for key, value in rk4_figures(19.999).items():
        print(f"{key:12s} {value!r}")
    for key, value in leapfrog_figures(0.001, 19999).items():
        print(f"leapfrog {key:12s} {value!r}")
    print("E(0)", repr(energy(8.0, 0.5, 10.0, -20.0)))
    print("leapfrog eps=0.01 steps 0..8      ", repr(leapfrog_error(0.01, 8)))
    print("leapfrog eps=0.001 to t=19.999    ", repr(leapfrog_error(0.001, 19999)))
    print("leapfrog eps=0.0001 to t=19.9999  ", repr(leapfrog_error(0.0001, 199999)))
