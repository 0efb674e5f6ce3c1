"""The record of the web tests' checks: each printed as it is made, the failures kept."""

failures = []


def check(condition, what):
    print(('ok    ' if condition else 'FAIL  ') + what)
    if not condition:
        failures.append(what)


