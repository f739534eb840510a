#!/usr/bin/python3
"""Trains the shape recogniser's classifier on sets written by shapegen and exports it as ONNX.

Input (1, 3, 32, 32) float 0/1, RGB, white strokes on black; output (1, 7) class
probabilities (softmax inside) in the engine's order: triangle, rectangle, quadrilateral,
round shape, star, loop, scribble. Seeds and thread count are fixed, so a run is repeatable on
one machine. Run with Debian's interpreter (/usr/bin/python3) and python3-torch.
"""

import argparse
import struct
import sys

import numpy as np
import torch
from torch import nn

CLASS_NAMES = ["triangle", "rectangle", "quadrilateral", "round", "star", "loop", "scribble"]
KIND_NAMES = ["triangle", "rectangle", "quadrilateral", "circle", "ellipse", "star", "loop", "scribble"]


def read_set(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20 or data[:4] != b"FLSD":
        sys.exit(f"{path}: not a shapegen set")
    version, count, channels, side = struct.unpack_from("<4I", data, 4)
    if version != 1 or channels != 3 or side != 32:
        sys.exit(f"{path}: unexpected layout {version} {channels} {side}")
    record = 2 + channels * side * side
    if len(data) != 20 + count * record:
        sys.exit(f"{path}: {len(data)} bytes do not hold {count} strokes")
    raw = np.frombuffer(data, dtype=np.uint8, offset=20).reshape(count, record)
    labels = raw[:, 0].astype(np.int64)
    kinds = raw[:, 1].astype(np.int64)
    images = raw[:, 2:].reshape(count, channels, side, side).astype(np.float32)
    return torch.from_numpy(images), torch.from_numpy(labels), kinds


class ShapeNet(nn.Module):
    def __init__(self, classes):
        super().__init__()
        self.features = nn.Sequential(
            nn.Conv2d(3, 16, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),
            nn.Conv2d(16, 32, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),
            nn.Conv2d(32, 48, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),
        )
        self.head = nn.Sequential(
            nn.Flatten(), nn.Linear(48 * 4 * 4, 64), nn.ReLU(), nn.Dropout(0.2), nn.Linear(64, classes),
        )

    def forward(self, x):
        return self.head(self.features(x))


class WithSoftmax(nn.Module):
    """The exported graph: probabilities, so that the engine's rule is a plain threshold."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return torch.softmax(self.net(x), dim=1)


def evaluate(net, images, labels, kinds, title):
    net.eval()
    with torch.no_grad():
        probabilities = torch.softmax(net(images), dim=1)
    # The engine's rule: the first class scoring above 0.5, none otherwise.
    above = probabilities > 0.5
    chosen = torch.where(above.any(dim=1), above.float().argmax(dim=1), torch.full_like(labels, -1))
    right = (chosen == labels).numpy()
    print(f"{title}: {right.mean() * 100:.2f}% of {len(labels)} right")
    for k, name in enumerate(KIND_NAMES):
        mask = kinds == k
        if mask.any():
            print(f"  {name:14s} {right[mask].mean() * 100:6.2f}%  ({mask.sum()} strokes)")
    return right.mean()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--train", required=True)
    parser.add_argument("--val", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=303)
    parser.add_argument("--epochs", type=int, default=14)
    parser.add_argument("--threads", type=int, default=3)
    args = parser.parse_args()

    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)
    torch.use_deterministic_algorithms(True)

    train_images, train_labels, _ = read_set(args.train)
    val_images, val_labels, val_kinds = read_set(args.val)
    print(f"training on {len(train_labels)} strokes, checking on {len(val_labels)}")

    net = ShapeNet(len(CLASS_NAMES))
    optimizer = torch.optim.Adam(net.parameters(), lr=2e-3)
    scheduler = torch.optim.lr_scheduler.CosineAnnealingLR(optimizer, T_max=args.epochs)
    loss_of = nn.CrossEntropyLoss()
    generator = torch.Generator().manual_seed(args.seed)
    batch = 128
    for epoch in range(args.epochs):
        net.train()
        order = torch.randperm(len(train_labels), generator=generator)
        total = 0.0
        for start in range(0, len(order), batch):
            pick = order[start:start + batch]
            optimizer.zero_grad()
            loss = loss_of(net(train_images[pick]), train_labels[pick])
            loss.backward()
            optimizer.step()
            total += loss.item() * len(pick)
        scheduler.step()
        print(f"epoch {epoch + 1}/{args.epochs}: loss {total / len(order):.4f}")
    evaluate(net, val_images, val_labels, val_kinds, "validation")

    exported = WithSoftmax(net).eval()
    torch.onnx.export(exported, torch.zeros(1, 3, 32, 32), args.out, opset_version=11,
                      input_names=["image"], output_names=["scores"])
    print(f"model written to {args.out}")


if __name__ == "__main__":
    main()
