#!/usr/bin/env python3
"""Reference values for the conversion tests, computed with exact rationals.

Each extended-precision operation is modelled as the exact result rounded to a 64-bit
significand, ties to even (denormals included). This is independent of the C++ code: it
only follows the rules the conversions are documented to follow.
Usage: x87_reference.py  (prints the values the tests use)
"""
from fractions import Fraction as F

MIN_EXP = -16445  # exponent of the least denormal bit


def round_ext(q):
    """Nearest value with a 64-bit significand, ties to even."""
    if q == 0:
        return F(0)
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while F(2) ** e > q:
        e -= 1
    while F(2) ** (e + 1) <= q:
        e += 1
    lsb = max(e - 63, MIN_EXP)
    scaled = q / F(2) ** lsb
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > F(1, 2) or (rest == F(1, 2) and n % 2 == 1):
        n += 1
    return sign * n * F(2) ** lsb


def round_int_even(q):
    n = q.numerator // q.denominator
    rest = q - n
    if rest > F(1, 2) or (rest == F(1, 2) and n % 2 == 1):
        n += 1
    return n


BIG = [round_ext(F(10) ** (2 ** b)) for b in range(3, 13)]


def power_of_ten(n):
    p = F(10) ** (n & 7)
    for b in range(3, 13):
        if (n >> b) & 1:
            p = round_ext(p * BIG[b - 3])
    return p


def scan(m, k):
    """The reader's value of the integer m (<= 18 digits) times 10^k."""
    p = power_of_ten(abs(k))
    return round_ext(m * p) if k >= 0 else round_ext(F(m) / p)


def bits(v):
    """(biased exponent, 64-bit significand) of a positive extended value."""
    e = v.numerator.bit_length() - v.denominator.bit_length()
    while F(2) ** e > v:
        e -= 1
    while F(2) ** (e + 1) <= v:
        e += 1
    if e < -16382:
        return 0, int(v / F(2) ** MIN_EXP)
    return e + 16383, int(v / F(2) ** (e - 63))


def clear4(v):
    exp, mant = bits(v)
    mant &= ~0xF
    lsb = (exp - 16383 - 63) if exp else MIN_EXP
    return mant * F(2) ** lsb


def fixed3(v):
    """Digits of |v| as the table prints them, without sign and padding."""
    v = clear4(abs(v))
    if v < 10 ** 15:
        d = round_int_even(round_ext(v * 1000))
        s = str(d).rjust(4, "0")
        return s[:-3] + "." + s[-3:]
    exp, _ = bits(v)
    E = ((exp - 16383) * 1233 >> 12) - 1
    while True:
        s_ = 17 - E
        q = round_ext(v * power_of_ten(s_)) if s_ >= 0 else round_ext(v / power_of_ten(-s_))
        if q < 10 ** 18:
            break
        E += 1
    d = round_int_even(q)
    if d == 10 ** 18:
        d, E = 10 ** 17, E + 1
    digits = str(d) + "0" * 22
    n = E + 1
    if n <= 40:
        dec = 3 if n + 3 <= 40 else 40 - n
        return digits[:n] + ("." + digits[n:n + dec] if dec else "")
    return digits[0] + "." + digits[1:40] + "e+" + str(E).rjust(2, "0")


if __name__ == "__main__":
    for text, m, k in [("1e300", 1, 300), ("1e-300", 1, -300), ("3.3e4000", 33, 3999),
                       ("1e-4932", 1, -4932), ("123456789012345678e-4950", 123456789012345678, -4950),
                       ("1e4932", 1, 4932)]:
        v = scan(m, k)
        print(text, "bits exp=%#06x mant=%#018x" % bits(v) if v else "zero")
    largest = (2 ** 64 - 1) * F(2) ** (16383 - 63)
    for name, v in [("largest", largest), ("1e37", round_ext(F(10) ** 37)),
                    ("123456789012345678901", round_ext(F(123456789012345678901))),
                    ("1e15+0.125", F(10) ** 15 + F(1, 8)),
                    ("9.9999999999999999999e36", round_ext(F(99999999999999999999) * F(10) ** 17)),
                    ("2^100", F(2) ** 100), ("1e40", round_ext(F(10) ** 40)),
                    ("1e100", round_ext(F(10) ** 100))]:
        print(name, fixed3(v))


def table_rows():
    """Rows {negative, biased exponent, significand, expected digits} for decimal_test.cpp."""
    def ext(q):
        return round_ext(F(q))
    cases = [
        ("0.0625 + 1 ulp: the cleared bits make it a tie", F(1, 16) + F(2) ** -67),
        ("0.0625 + 16 ulp: above the tie", F(1, 16) + F(2) ** -63),
        ("0.1875: tie, up to even", F(3, 16)),
        ("0.0005 nearest", ext(F(5, 10000))),
        ("0.0015 nearest", ext(F(15, 10000))),
        ("1.0005 nearest", ext(F(10005, 10000))),
        ("2.0005 nearest", ext(F(20005, 10000))),
        ("0.9995 nearest", ext(F(9995, 10000))),
        ("1478.0595 nearest", ext(F(14780595, 10000))),
        ("999999999999999.9375: last fixed-point value", F(10) ** 15 - F(1, 16)),
        ("10^15: first 18-digit value", F(10) ** 15),
        ("10^15 + 0.125: decimals past 18 digits print 0", F(10) ** 15 + F(1, 8)),
        ("2^50", F(2) ** 50),
        ("10^16", F(10) ** 16),
        ("10^17 + 0.5", F(10) ** 17 + F(1, 2)),
        ("10^18", F(10) ** 18),
        ("2^60: the 19th digit rounds the 18th", F(2) ** 60),
        ("2^100", F(2) ** 100),
        ("2^123: 38 digits, 2 decimals", F(2) ** 123),
        ("2^127: 39 digits, 1 decimal", F(2) ** 127),
        ("2^130: 40 digits, no point", F(2) ** 130),
        ("2^133: exponential", F(2) ** 133),
        ("10^40 nearest: cleared to below 10^40", ext(F(10) ** 40)),
        ("10^100 nearest", ext(F(10) ** 100)),
        ("2^1000: three exponent digits", F(2) ** 1000),
        ("largest finite", (2 ** 64 - 1) * F(2) ** (16383 - 63)),
        ("least normal", F(2) ** -16382),
        ("least denormal", F(2) ** MIN_EXP),
    ]
    for comment, v in cases:
        exp, mant = bits(v)
        print('      {false, 0x%04x, 0x%016xull, "%s"},  // %s' % (exp, mant, fixed3(v), comment))


if __name__ == "__main__":
    table_rows()
