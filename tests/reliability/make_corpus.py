"""Writes the fuzz seed corpus (tests/reliability/corpus) in the layout fuzz_velmora.cpp reads.

Run it after changing the cases below; the corpus files are committed.
"""
import hashlib
import pathlib

VALUE, FLOAT, DERIVATIVE, VARIABLES, COPY, SET_PRECISION, SET_EXPRESSION, ALL = range(8)
FIXED, SCIENTIFIC = 1, 2  # indices into the target's format choices


def options(case_insensitive=False, digits=0, fmt=0):
    return int(case_insensitive) | (digits << 1) | (fmt << 4)


# (request, precision selector, unit, options, expression, argument, values)
CASES = [
    # Real values, every operator and function.
    (VALUE, 0, "i", 0, "1+2*3-4/5^6", "", {}),
    (VALUE, 1, "i", 0, "a|b&c=d>e<f", "", {"a": "0", "b": "1", "c": "2", "d": "2", "e": "3", "f": "4"}),
    (VALUE, 2, "i", 0, "sin(x)+cos(x)+tan(x)+asin(y)+acos(y)+atan(x)", "", {"x": "0.5", "y": "0.25"}),
    (VALUE, 3, "i", 0, "log(x)+sqrt(x)+exp(x)+sign(-x)+abs(-x)", "", {"x": "2.5"}),
    (VALUE, 4, "i", options(fmt=FIXED), "pi*2^-1", "", {}),
    (VALUE, 5, "i", options(digits=3, fmt=SCIENTIFIC), "-2^2+2*-3^2", "", {}),
    (VALUE, 0, "i", 0, "a--b--c+a-+-b", "", {"a": "1", "b": "2", "c": "3"}),
    (VALUE, 0, "i", 0, "1e2147483647+1e-2147483648", "", {}),
    (VALUE, 0, "i", 0, "x*1e-3-2+.5+5.E-0+00.00+0012", "", {"x": "-.5e-3"}),
    (VALUE, 0, "i", 0, "f(1,2)+sin((x))", "", {"x": "1"}),
    (VALUE, 0, "i", options(digits=4), "x/y", "", {"x": "1", "y": "3"}),
    (VALUE, 0, "i", 0, "sqrt(-1)+log(0)+asin(2)", "", {}),
    (VALUE, 0, "i", options(case_insensitive=True), "SIN(X)+Pi", "", {"x": "1"}),
    (VALUE, 0, "i", 0, " 1 +\t2\n*\r3\v", "", {}),
    (VALUE, 0, "i", 0, "x", "", {"x": "1e5x"}),
    (VALUE, 0, "i", 0, "x", "", {"x": "nan"}),
    (VALUE, 0, "i", 0, "x^y", "", {"x": "0", "y": "-1"}),
    # Values as doubles.
    (FLOAT, 0, "i", 0, "x*y+z", "", {"x": "0.1", "y": "inf", "z": "nan"}),
    (FLOAT, 1, "i", 0, "x/y", "", {"x": "4.9e-324", "y": "0x1p-1074"}),
    (FLOAT, 0, "i", 0, "x*i", "", {"x": "1e308"}),
    # Complex values.
    (VALUE, 0, "i", 0, "(1+2*i)*(3-i)/(2+i)", "", {}),
    (VALUE, 1, "j", 0, "i*j+exp(j*pi)", "", {"i": "2"}),
    (VALUE, 2, "i", 0, "sin(i)+cos(i)+tan(i)+asin(i)+acos(i)+atan(i)+log(i)+sqrt(i)+exp(i)+abs(i)", "", {}),
    (VALUE, 0, "i", 0, "i^i+x^i", "", {"x": "2"}),
    (VALUE, 0, "i", 0, "1e99999+i", "", {}),
    (VALUE, 0, "i", 0, "abs(1e2147483647*i+1)", "", {}),
    (VALUE, 0, "i", 0, "i|0&1=i", "", {}),
    (VALUE, 0, "i", 0, "i<1", "", {}),
    (VALUE, 0, "i", 0, "x+i", "", {"x": "1.5.2"}),
    (VALUE, 0, "I", options(case_insensitive=True), "I+1", "", {}),
    (VALUE, 0, "_", 0, "2*_+a_", "", {"a_": "1"}),
    (VALUE, 0, "\\", 0, "a\\b", "", {}),
    (VALUE, 0, "(", 0, "1+(", "", {}),
    (VALUE, 0, "i", 0, "sign(i)", "", {}),
    # Derivatives, real and complex, including every rule's error.
    (DERIVATIVE, 0, "i", 0, "x^y+sin(x)*cos(y)/tan(x)", "x", {"x": "0.5", "y": "2"}),
    (DERIVATIVE, 1, "i", 0, "asin(x)+acos(x)+atan(x)+log(x)+sqrt(x)+exp(x)+sign(x)", "x", {"x": "0.5"}),
    (DERIVATIVE, 0, "i", 0, "abs(x)", "x", {"x": "1"}),
    (DERIVATIVE, 0, "i", 0, "asin(x)", "x", {"x": "1"}),
    (DERIVATIVE, 0, "i", 0, "acos(x)", "x", {"x": "1"}),
    (DERIVATIVE, 0, "i", 0, "tan(x)", "x", {"x": "1.5707963267948966192313216916397514"}),
    (DERIVATIVE, 0, "i", 0, "log(x)+sqrt(x)", "x", {"x": "0"}),
    (DERIVATIVE, 0, "i", 0, "x/y", "y", {"x": "1", "y": "0"}),
    (DERIVATIVE, 0, "i", 0, "0^x+x^0", "x", {"x": "0"}),
    (DERIVATIVE, 0, "i", 0, "f(x)", "x", {"x": "1"}),
    (DERIVATIVE, 0, "i", 0, "x>y", "x", {"x": "1", "y": "2"}),
    (DERIVATIVE, 2, "i", 0, "x*i+x^2/(i-x)", "x", {"x": "1"}),
    (DERIVATIVE, 0, "i", 0, "log(x*i)+sqrt(x)", "x", {"x": "0"}),
    (DERIVATIVE, 0, "i", 0, "z", "", {}),
    # Variables, copies and changes.
    (VARIABLES, 0, "i", 0, "x1+_x+a.b+x_1.y+x", "", {}),
    (VARIABLES, 0, "j", 0, "i*j+k", "", {}),
    (COPY, 0, "i", 0, "a*b+c", "", {"a": "1", "b": "2", "c": "3"}),
    (COPY, 1, "i", 0, "a*i+b", "", {"a": "1", "b": "2"}),
    (SET_PRECISION, 0, "i", 0, "x+1", "\x05", {"x": "1"}),
    (SET_PRECISION, 0, "i", 0, "1/3", "\xff", {}),
    (SET_PRECISION, 0, "i", 0, "1/3", "\xfd", {}),
    (SET_PRECISION, 0, "i", 0, "1/3", "\xfe", {}),
    (SET_EXPRESSION, 0, "i", 0, "x+1", "x*i", {"x": "2"}),
    (SET_EXPRESSION, 0, "i", 0, "x+1", "(x", {"x": "2"}),
    (SET_EXPRESSION, 0, "i", 0, "x*i", "", {"x": "2"}),
    (SET_EXPRESSION, 0, "i", 0, "x*i", "x>1", {"x": "2"}),
    (ALL, 0, "i", 0, "x^2+y", "x", {"x": "3", "y": "1"}),
    (ALL, 1, "i", options(digits=5), "x*i+y", "y", {"x": "3", "y": "1"}),
    # Higher steps with cheap texts, and the precision edge requests.
    (VALUE, 0xE5, "i", 0, "1/3+2*7", "", {}),
    (VALUE, 0xEB, "i", 0, "(1+i)/(2-i)", "", {}),
    (DERIVATIVE, 0xE3, "i", 0, "e*e/3", "e", {"e": "2"}),
    (VALUE, 0xEF, "i", 0, "sqrt(2)", "", {}),
    # Once 10 s at step 768 in the sanitizer build: the cost guard must run it at a lower step.
    (VALUE, 0xF1, "i", 0, "sin(+asin(y)+acos(y)+x)", "", {"x": "1.5", "y": "0.25"}),
    # A blank inside a name is read as the object reads it: once 65 s at step 2048.
    (VALUE, 0xE7, "i", 0, "l og(x)", "", {"x": "0.3"}),
    (VALUE, 0xFF, "i", 0, "1", "", {}),
    (VALUE, 0xFE, "i", 0, "1", "", {}),
    (VALUE, 0xFD, "i", 0, "1", "", {}),
    # Broken expressions of every kind.
    (VALUE, 0, "i", 0, "", "", {}),
    (VALUE, 0, "i", 0, "(x", "", {}),
    (VALUE, 0, "i", 0, "a)+b", "", {}),
    (VALUE, 0, "i", 0, "()", "", {}),
    (VALUE, 0, "i", 0, "(a)(b)", "", {}),
    (VALUE, 0, "i", 0, "f(x)()", "", {}),
    (VALUE, 0, "i", 0, "f(x,y,z)", "", {}),
    (VALUE, 0, "i", 0, "f(,1)+f(1,)+f((,1))", "", {}),
    (VALUE, 0, "i", 0, "sin(", "", {}),
    (VALUE, 0, "i", 0, "1e2147483648", "", {}),
    (VALUE, 0, "i", 0, "1e5x+1.2.3", "", {}),
    (VALUE, 0, "i", 0, "a$b#c+x'", "", {}),
    (VALUE, 0, "i", 0, "\xc3\xa9", "", {}),
    (VALUE, 0, "i", 0, "3*", "", {}),
    (VALUE, 0, "i", 0, "1/0", "", {}),
    (VALUE, 0, "i", 0, "1/(i-i)", "", {}),
    (VALUE, 0, "i", 0, "x+y", "", {"x": "1"}),
    (VALUE, 0, "i", 0, "a**b", "", {}),
    (VALUE, 0, "i", 0, "2(3)+pi(2)", "", {}),
    (VALUE, 0, "i", 0, "(" * 40 + "1" + ")" * 40, "", {}),
    (VALUE, 0, "i", 0, "-" * 60 + "1", "", {}),
    # Exponents beyond what the readers' own arithmetic handles, and huge values in fixed notation.
    (VALUE, 0, "i", 0, "x+y+.5e-2147483648+123456789e2147483647", "",
     {"x": ".5e-2147483648", "y": "123456789e2147483647"}),
    (VALUE, 0, "i", 0, "x+2*i+1e9223372036854775808", "", {"x": "1e18446744073709551616"}),
    (VALUE, 0, "i", options(fmt=FIXED), "1e999999+i", "", {}),
    (VALUE, 0, "i", options(fmt=FIXED), "cos(" + "+".join(["acos(x)"] * 10) + ")*(1+i)", "", {"x": "1e9999"}),
    (VALUE, 0, "i", options(fmt=FIXED), "5e 99999+i", "", {}),
    (VALUE, 0, "i", 0, "x", "", {"x": "1,5", "y": "1\x005"}),
]


def encode(request, precision, unit, opts, expression, argument, values):
    header = bytes([request, precision, ord(unit), opts])
    fields = [expression, argument] + [f"{k}={v}" for k, v in values.items()]
    return header + b"\0".join(f.encode("latin-1") for f in fields)


def main():
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for old in corpus.iterdir():
        old.unlink()
    for case in CASES:
        data = encode(*case)
        (corpus / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)


if __name__ == "__main__":
    main()
