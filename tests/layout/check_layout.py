#!/usr/bin/env python3
"""The rooms of the source tree keep their places.

- Every include between folders points down: a folder includes only folders on a lower floor.
- Only page/ (and the window's shell/, which shows the pages) speaks the pages' language: no page
  number, page function name or page command in link/, session/, headless/, mqtt/ or tavroctl/;
  the browser server (web/) speaks only the page host's words.
- Qt is included in shell/ only.
- The link's machinery (its observers, its poller, the device link itself) is session/'s private
  business: above session/ the module's news comes from the session (session/module_news.h), and
  only the module's vocabulary of link/ is included.

    tests/layout/check_layout.py SOURCE_DIR
"""
import os
import re
import sys

FLOORS = {
    "platform": 1,
    "link": 2,
    "commands": 3,
    "session": 4,
    "config": 5,
    "page": 5,
    "history": 5,
    "headless": 6,
    "checkup": 6,
    "mqtt": 7,
    "web": 7,
    "tavroctl": 8,
    "shell": 8,
}
WITHOUT_PAGES = ["link", "session", "headless", "mqtt", "tavroctl"]
# The browser server shows the pages as the window does: it speaks the page host's words (which
# page a number names, calls handed on, commands passed in) and nothing else of their language.
PAGE_NUMBERS_ONLY = ["web"]
HOST_WORDS = ("kMainPage", "kConnectPage", "PageFunctionCall", "DispatchPageCommand")
PAGE_COMMANDS = ["CON,", "NAV,", "SET1;", "SET2;", "REL,", "RST,", "UCT", "UCA", "RTC,", "DEF,",
                 "UPS", "NCS,", "NCX,", "ICAT,", "ACAT,", "NCAT,"]

LINK_MACHINERY = ["link/link_observer.h", "link/link_poller.h", "link/device_link.h",
                  "link/owner_notice.h", "link/worker_set.h", "link/module_socket.h"]

root = sys.argv[1] if len(sys.argv) > 1 else "."


def sources(folder):
    for base, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(base, name)
                yield os.path.relpath(path, root), open(path, encoding="utf-8").read()


def page_words():
    text = open(os.path.join(root, "page", "page_functions.h"), encoding="utf-8").read()
    words = re.findall(r'=\s*"([A-Za-z_]+)"', text)
    words += ["3001", "3002", "kMainPage", "kConnectPage", "PageFunctionCall",
              "DispatchPageCommand", "page_functions.h"]
    return words + ['"' + command for command in PAGE_COMMANDS]


faults = []
words = page_words()
for folder, floor in FLOORS.items():
    for path, text in sources(folder):
        for included in re.findall(r'#include "([a-z_]+)/', text):
            if included != folder and included in FLOORS and FLOORS[included] >= floor:
                faults.append(f"{path}: includes {included}/, which is not below {folder}/")
        if floor > FLOORS["session"]:
            for machinery in LINK_MACHINERY:
                if f'#include "{machinery}"' in text:
                    faults.append(f"{path}: includes {machinery}, the link's machinery")
        if folder != "shell" and re.search(r"#include <Q", text):
            faults.append(f"{path}: includes Qt outside shell/")
        if folder in WITHOUT_PAGES or folder in PAGE_NUMBERS_ONLY:
            for word in words:
                if folder in PAGE_NUMBERS_ONLY and word in HOST_WORDS:
                    continue
                if word in text:
                    faults.append(f"{path}: speaks the pages' language ({word})")

for fault in faults:
    print(fault)
print(f"layout: {len(faults)} fault(s) in {len(FLOORS)} folders")
sys.exit(1 if faults else 0)
