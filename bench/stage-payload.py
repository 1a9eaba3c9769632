#!/usr/bin/env python3
# Stages SIZE_MB of real files of this machine into FOLDER/files, with a
# product.ini beside them:  bench/stage-payload.py SIZE_MB FOLDER
# The same files every time: sorted walks of /usr/lib and /usr/share, a file
# from each in turn, keeping only names every Windows file system holds (and
# mkinstaller accepts) and no file over 16 MB, until the size is reached.
import os, re, shutil, sys
limit, out = int(sys.argv[1]) * 1000 * 1000, sys.argv[2]
name_ok = re.compile(r'^[A-Za-z0-9][A-Za-z0-9_+-]*(\.[A-Za-z0-9_+-]+)*$')
devices = {'con', 'prn', 'aux', 'nul'} | {f'{d}{i}' for d in ('com', 'lpt') for i in range(1, 10)}
def usable(part):
    return name_ok.match(part) and part.split('.')[0].lower() not in devices

def walk(top):
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            yield os.path.join(folder, f)

taken, seen, total = [], {}, 0
streams = [walk('/usr/lib'), walk('/usr/share')]
while streams and total < limit:
    for s in list(streams):
        for path in s:
            rel = os.path.relpath(path, '/usr')
            parts = rel.split('/')
            if len(rel) > 120 or not all(usable(p) for p in parts):
                continue
            if os.path.islink(path) or not os.path.isfile(path) or not os.access(path, os.R_OK):
                continue
            size = os.path.getsize(path)
            if size > 16 * 1000 * 1000 or total + size > limit:
                continue
            # No two names in one folder that differ only in letter case.
            prefixes = ['/'.join(parts[:i + 1]) for i in range(len(parts))]
            if any(seen.get(p.lower(), p) != p for p in prefixes):
                continue
            for p in prefixes:
                seen[p.lower()] = p
            taken.append((path, rel))
            total += size
            break
        else:
            streams.remove(s)
        if total >= limit:
            break
for path, rel in taken:
    target = os.path.join(out, 'files', rel)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(path, target)
    os.chmod(target, 0o644)
shutil.copyfile('/usr/bin/true', os.path.join(out, 'files', 'main.exe'))
with open(os.path.join(out, 'product.ini'), 'w') as ini:
    ini.write('[product]\nname = Extraction Bench\nversion = 1.0\nmain_exe = main.exe\n'
              'default_folder = \\Extraction Bench\nfiles = files\n')
print(f'staged {len(taken) + 1} files, {total / 1e6:.1f} MB, in {out}')
