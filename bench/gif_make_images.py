"""Makes the GIF benchmark's files with Pillow.

Usage: gif_make_images.py FOLDER
photo1.gif, photo2.gif: 2000 x 1500 photograph-like pictures (gradients, shapes and noise)
quantized to 256 colours; anim.gif: 200 frames of 480 x 360, a moving sprite and a ticking bar
over a still background, which Pillow stores as changed rectangles with transparency.
"""
import random
import sys

from PIL import Image, ImageDraw


def photo(seed):
    rnd = random.Random(seed)
    w, h = 2000, 1500
    image = Image.radial_gradient("L").resize((w, h))
    rgb = Image.merge("RGB", (image, image.rotate(90).resize((w, h)),
                              Image.linear_gradient("L").resize((w, h))))
    draw = ImageDraw.Draw(rgb)
    for _ in range(300):
        x, y = rnd.randrange(w), rnd.randrange(h)
        r = rnd.randrange(10, 150)
        color = tuple(rnd.randrange(256) for _ in range(3))
        draw.ellipse((x - r, y - r, x + r, y + r), fill=color)
    noise = Image.effect_noise((w, h), 24).convert("RGB")
    return Image.blend(rgb, noise, 0.15).quantize(256)


def animation():
    w, h = 480, 360
    background = photo(9).convert("RGB").resize((w, h))
    frames = []
    for i in range(200):
        frame = background.copy()
        draw = ImageDraw.Draw(frame)
        x = (i * 7) % (w - 60)
        y = int((h - 60) * abs(((i * 3) % 200) - 100) / 100)
        draw.ellipse((x, y, x + 60, y + 60), fill=(255, 40 + i % 200, 30))
        draw.rectangle((0, h - 12, (i * w) // 200, h), fill=(20, 20, 220))
        frames.append(frame.quantize(256))
    return frames


def main():
    folder = sys.argv[1]
    photo(1).save(f"{folder}/photo1.gif")
    photo(2).save(f"{folder}/photo2.gif", interlace=True)
    frames = animation()
    frames[0].save(f"{folder}/anim.gif", save_all=True, append_images=frames[1:], loop=0,
                   duration=40)


if __name__ == "__main__":
    main()
