# Photograph-like JPEGs (fractal, gradients, grain) for the job and window benchmarks, so that
# both measure the same kind of picture; files already there are kept.
#   /usr/bin/python3 bench/make_photos.py FOLDER COUNT WIDTH HEIGHT
import os
import sys
from multiprocessing import Pool

from PIL import Image, ImageChops, ImageFilter

folder, count, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])


def make(i):
    path = os.path.join(folder, 'photo_%03d.jpg' % (i + 1))
    if os.path.exists(path):
        return
    zoom = 1.0 + (i % 9) * 0.35
    extent = (-2.2 / zoom - 0.4, -1.1 / zoom, 0.9 / zoom - 0.4, 1.1 / zoom)
    fractal = Image.effect_mandelbrot((W // 2, H // 2), extent, 60 + i % 40).resize((W, H))
    ramp = Image.linear_gradient('L').resize((W, H)).rotate(i * 37 % 360, expand=False)
    glow = Image.radial_gradient('L').resize((W, H))
    grain = Image.effect_noise((W, H), 24 + i % 16)
    r = ImageChops.add(fractal, ramp, scale=1.6)
    g = ImageChops.add(ImageChops.invert(glow), grain, scale=1.8)
    b = ImageChops.add(ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT), fractal, scale=1.4)
    channels = [r, g, b][i % 3:] + [r, g, b][:i % 3]
    photo = Image.merge('RGB', channels).filter(ImageFilter.GaussianBlur(0.7))
    # Written under a temporary name, so that an interrupted run leaves no half file behind.
    photo.save(path + '.part', format='JPEG', quality=90)
    os.replace(path + '.part', path)


if __name__ == '__main__':
    os.makedirs(folder, exist_ok=True)
    with Pool(min(os.cpu_count() or 1, 6)) as pool:
        pool.map(make, range(count))
