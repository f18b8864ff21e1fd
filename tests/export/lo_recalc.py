"""Recalculates workbooks in LibreOffice Calc and prints their formula results.

usage: lo_recalc.py SOFFICE PROFILE_DIR SHEET BOOK.xlsx...

Starts one headless soffice on a private profile (so parallel runs never share
one), loads each book hidden, recalculates every formula (calculateAll, not only
the dirty ones) and prints one JSON object: {book: {"A1": result, ...}} for every
formula cell of SHEET, where a result is {"v": number}, {"s": text} or
{"err": code}. Exits 1 when soffice cannot be started or a book cannot be loaded.
"""
import json
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def connect(pipe, proc, deadline):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    while True:
        try:
            return resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
        except NoConnectException:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def results(doc, sheet_name):
    from com.sun.star.table.CellContentType import FORMULA
    sheets = doc.getSheets()
    if not sheets.hasByName(sheet_name):
        return None
    sheet = sheets.getByName(sheet_name)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.getRangeAddress()
    out = {}
    for r in range(end.EndRow + 1):
        for c in range(end.EndColumn + 1):
            cell = sheet.getCellByPosition(c, r)
            if cell.getType() != FORMULA:
                continue
            ref = f"{col_name(c)}{r + 1}"
            if cell.getError():
                out[ref] = {"err": cell.getError()}
            elif cell.FormulaResultType2 == 2:  # com.sun.star.sheet.FormulaResult.STRING
                out[ref] = {"s": cell.getString()}
            else:
                out[ref] = {"v": cell.getValue()}
    return out


def main(argv):
    soffice, profile, sheet_name, books = argv[1], argv[2], argv[3], argv[4:]
    pipe = f"tarvo_recalc_{os.getpid()}"
    proc = subprocess.Popen(
        [soffice, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
         f"-env:UserInstallation=file://{os.path.abspath(profile)}",
         f"--accept=pipe,name={pipe};urp;StarOffice.ComponentContext"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop = None
    try:
        ctx = connect(pipe, proc, time.monotonic() + 120)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        report = {}
        for book in books:
            url = uno.systemPathToFileUrl(os.path.abspath(book))
            doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
            if doc is None:
                print(f"cannot load {book}", file=sys.stderr)
                return 1
            try:
                doc.calculateAll()
                report[book] = results(doc, sheet_name)
            finally:
                doc.close(True)
        print(json.dumps(report))
        return 0
    finally:
        try:
            if desktop is not None:
                desktop.terminate()
        except Exception:
            pass
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
