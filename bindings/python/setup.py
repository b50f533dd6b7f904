# SPDX-License-Identifier: MIT
"""Builds the package with its own copy of the native library.

The build runs CMake on the Kalvex source tree this package sits in (two
directories up, or KALVEX_SOURCE_DIR) and puts libkalvex.so.1, the compiled
module kalvex/_native (for the Python running the build) and the helper
libkalvex_python.so into the package, so an installed ``kalvex`` needs no
system-wide library and no environment variable. Everything the build makes
(CMake's tree, setuptools' build and egg-info directories) goes to a
temporary directory, never into the source tree. The package's version is
the project's one version, `project(Kalvex VERSION ...)` in the root
CMakeLists.txt, written into the package as kalvex/_version.py.

With KALVEX_PYTHON_LIBRARY=system the package carries no copy: only the
helper and the compiled module are built, against the installed Kalvex (its
CMake package, found on CMake's usual search path or CMAKE_PREFIX_PATH: the
shared library for the helper, the static one for the module's bulk paths),
and the package loads the system's libkalvex.so.1.
"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KALVEX_SOURCE_DIR") or os.path.normpath(os.path.join(HERE, "..", ".."))
WORK = tempfile.mkdtemp(prefix="kalvex-python-build-")
atexit.register(shutil.rmtree, WORK, ignore_errors=True)


def project_version():
    """The version in `project(Kalvex VERSION x.y.z ...)` of the source tree."""
    try:
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            found = re.search(r"^project\(Kalvex VERSION ([0-9]+\.[0-9]+\.[0-9]+)\b", f.read(), re.M)
    except OSError:
        found = None
    if not found:
        sys.exit(f"kalvex: no project(Kalvex VERSION ...) in {SOURCE}/CMakeLists.txt (set KALVEX_SOURCE_DIR)")
    return found.group(1)


VERSION = project_version()


class BuildWithLibrary(build_py):
    """build_py, then the native library built by CMake into the package."""

    def run(self):
        super().run()
        if not os.path.isfile(os.path.join(SOURCE, "include", "kalvex.h")):
            sys.exit(f"kalvex: no Kalvex source tree at {SOURCE} (set KALVEX_SOURCE_DIR)")
        cmake_build = os.path.join(WORK, "cmake")
        stage = os.path.join(self.build_lib, "kalvex")
        with open(os.path.join(stage, "_version.py"), "w") as f:
            f.write(f'"""Written by setup.py from the project\'s version."""\n__version__ = "{VERSION}"\n')
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 8))
        system = os.environ.get("KALVEX_PYTHON_LIBRARY", "") == "system"
        commands = [
            ["cmake", "-S", HERE, "-B", cmake_build, "-DCMAKE_BUILD_TYPE=Release",
             f"-DKALVEX_SOURCE_DIR={SOURCE}", f"-DKALVEX_PYTHON_STAGE={os.path.abspath(stage)}",
             f"-DKALVEX_PYTHON_SYSTEM_LIBRARY={'ON' if system else 'OFF'}",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            ["cmake", "--build", cmake_build, "--target", "kalvex_python", "kalvex_native", "-j", jobs],
        ]
        for command in commands:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                sys.stdout.write(done.stdout.decode(errors="replace"))
                sys.exit(f"kalvex: the native build failed: {' '.join(command)}")


try:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """A wheel for this platform and this CPython version: it carries a
        native library and an extension module built for the Python that
        runs the build."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

    wheel_commands = {"bdist_wheel": PlatformWheel}
except ImportError:  # no wheel package: setuptools can still build in place
    wheel_commands = {}

setup(
    version=VERSION,
    cmdclass={"build_py": BuildWithLibrary, **wheel_commands},
    options={
        "build": {"build_base": os.path.join(WORK, "build")},
        "egg_info": {"egg_base": WORK},
    },
)
