#!/usr/bin/env python3
"""Writes the demo courseware the local service serves below /courseware/: a six-page PDF
(also what converted documents become) and a web page. The deck pages (deck.html and
package/index.html) are written by hand; the service makes their packages at start.

Standard library only. Run it from anywhere:
    python3 localservice/courseware/make_courseware.py
"""
import os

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
        f.write(pdf(["Fractions: page %d" % n for n in range(1, 7)]))
    with open(os.path.join(HERE, "notes.html"), "w", encoding="utf-8") as f:
        f.write(page("Notes", "Halves, thirds and quarters."))


if __name__ == "__main__":
    main()
