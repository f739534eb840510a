#!/usr/bin/env bash
# Writes the demo media the local service serves below /courseware/: a 20-second tone as MP3
# and a 20-second test picture with the tone as MP4 (H.264/AAC, the index at the front so a
# stream can start before the end arrives). Needs the ffmpeg command.
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=20" -c:a libmp3lame -b:a 32k demo.mp3
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x180:rate=15:duration=20" \
  -f lavfi -i "sine=frequency=660:duration=20" -c:v libx264 -preset veryslow -crf 36 -pix_fmt yuv420p \
  -c:a aac -b:a 32k -shortest -movflags +faststart demo.mp4
