#!/usr/bin/env python3
"""Writes the demo courseware the local service serves below /courseware/: a two-page PDF
(also what converted documents become), a web page and a small slide package.

Standard library only. Run it from anywhere:
    python3 localservice/courseware/make_courseware.py
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def pdf(pages):
    """A PDF with one line of Helvetica text per page, offsets counted as written."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for text in pages:
        stream = "BT /F1 36 Tf 72 400 Td (%s) Tj ET" % text
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
        content = len(objects)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] "
                       "/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content)
        kids.append(len(objects))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids))
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (number, body)).encode("latin-1")
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode("latin-1")
    for offset in offsets:
        out += ("%010d 00000 n \n" % offset).encode("latin-1")
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode("latin-1")
    return out


def page(title, body):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
            "<body style=\"font-family:sans-serif\"><h1>%s</h1><p>%s</p></body></html>\n" % (title, title, body))


def main():
    with open(os.path.join(HERE, "lesson.pdf"), "wb") as f:
        f.write(pdf(["Fractions: page 1", "Fractions: page 2"]))
    with open(os.path.join(HERE, "notes.html"), "w", encoding="utf-8") as f:
        f.write(page("Notes", "Halves, thirds and quarters."))
    # Fixed times, so the package is the same bytes on every run.
    stamp = (2024, 1, 1, 0, 0, 0)
    with zipfile.ZipFile(os.path.join(HERE, "deck.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        folder = zipfile.ZipInfo("slides/", stamp)
        folder.external_attr = (0o40755 << 16) | 0x10
        z.writestr(folder, b"")
        for name, text in (("index.html", page("Fractions", "<a href=\"slides/1.html\">Start</a>")),
                           ("slides/1.html", page("Slide 1", "One half: 1/2")),
                           ("slides/2.html", page("Slide 2", "One third: 1/3"))):
            entry = zipfile.ZipInfo(name, stamp)
            entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, text.encode("utf-8"))


if __name__ == "__main__":
    main()
