"""Converts a UTF-8 page to the windows-1251 code page its head declares.

Usage: to_cp1251.py SOURCE OUTPUT. A character the code page lacks is refused: the script says
which one and where, writes nothing and exits with status 1.
"""

import sys


def main(source: str, output: str) -> int:
    with open(source, "rb") as f:
        text = f.read().decode("utf-8")
    try:
        encoded = text.encode("cp1251")
    except UnicodeEncodeError as error:
        line = text.count("\n", 0, error.start) + 1
        print(f"{source}:{line}: U+{ord(text[error.start]):04X} has no place in windows-1251",
              file=sys.stderr)
        return 1
    with open(output, "wb") as f:
        f.write(encoded)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
