"""Finding and running the kit's programs (qvkit, showcase) and reading their JSON reports.

Blender-free, so that plain Python tests it. A program is looked for in the folders given, in
their order (the preferences' folder, then the add-on's own), then on PATH; on Windows its file
is NAME.exe. A run never raises for a failure of the program: its exit status, its standard
output and its standard error come back for the caller to judge, and only a program that cannot
be found or started raises ProgramError, whose message is meant for the maker. A program may
also run in the background (start), polled until it ends or cancelled.
"""

import json
import os
import platform
import re
import shutil
import subprocess
import tempfile


class ProgramError(Exception):
    pass


class Finding:
    """One finding of a program: severity "error", "warning" or "note", its stable code, the
    message, and where it was (file and line, for a check)."""

    def __init__(self, severity, code, message, file=None, line=None):
        self.severity = severity
        self.code = code
        self.message = message
        self.file = file
        self.line = line

    def text(self):
        place = self.file or ""
        if place and self.line:
            place += f":{self.line}"
        return (f"{place}: " if place else "") + f"{self.message} [{self.code}]"

    def __repr__(self):
        return f"Finding({self.severity!r}, {self.code!r}, {self.message!r})"


class Run:
    def __init__(self, command, status, out, err):
        self.command = command
        self.status = status
        self.out = out
        self.err = err

    def document(self):
        """Standard output as one JSON object, or None when it holds none."""
        try:
            value = json.loads(self.out)
        except ValueError:
            return None
        return value if isinstance(value, dict) else None

    def message(self):
        """What the program said on standard error, for an error shown to the maker."""
        lines = [line for line in self.err.splitlines() if line.strip()]
        return "\n".join(lines) if lines else f"it exited with status {self.status}"


def program_file(name, system=None):
    return name + ".exe" if (system or platform.system()) == "Windows" else name


def find_program(name, folders, system=None, search_path=True):
    """The path of program NAME: the first of `folders` (empty ones skipped) that holds it, else
    PATH's. Raises ProgramError naming every place looked in."""
    file = program_file(name, system)
    looked = []
    for folder in folders:
        if not folder:
            continue
        folder = os.path.abspath(os.path.expanduser(folder))
        candidate = os.path.join(folder, file)
        if os.path.isfile(candidate):
            return candidate
        looked.append(folder)
    if search_path:
        found = shutil.which(file)
        if found:
            return found
        looked.append("PATH")
    raise ProgramError(f"{file} was not found (looked in {', '.join(looked) or 'nowhere'}): "
                       f"set the folder of the kit's programs in the add-on's preferences")


# Each program in a process group of its own, so that a cancel stops the programs it started too
# (the showcase runs refhost and qvkit); on Windows no console window flashes up.
if platform.system() == "Windows":
    _GROUP = {"creationflags": subprocess.CREATE_NO_WINDOW | subprocess.CREATE_NEW_PROCESS_GROUP}
else:
    _GROUP = {"start_new_session": True}


def _kill_tree(process):
    if platform.system() == "Windows":
        subprocess.run(["taskkill", "/T", "/F", "/PID", str(process.pid)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **_GROUP)
    else:
        import signal
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Started:
    """A program running in the background. Its output goes to anonymous temporary files, which
    never fill as a pipe would and leave nothing behind."""

    def __init__(self, command, process, out, err, temporary):
        self.command = command
        self._process = process
        self._out = out
        self._err = err
        self._temporary = temporary
        self._run = None

    def poll(self):
        """The finished Run, or None while the program runs."""
        if self._process.poll() is None:
            return None
        return self._finish()

    def wait(self):
        self._process.wait()
        return self._finish()

    def cancel(self):
        """Stops the program; the Run as it stands."""
        if self._process.poll() is None:
            _kill_tree(self._process)
            self._process.wait()
        return self._finish()

    def _finish(self):
        if self._run is not None:
            return self._run
        texts = []
        for stream in (self._out, self._err):
            stream.seek(0)
            texts.append(stream.read().decode("utf-8", errors="replace"))  # what they print
            stream.close()
        if self._temporary:
            shutil.rmtree(self._temporary, ignore_errors=True)
        self._run = Run(self.command, self._process.returncode, texts[0], texts[1])
        return self._run


def start(program, arguments, own_temporary=False):
    """Starts the program. With `own_temporary`, its temporary files go into a folder made for
    this run alone, removed when the run ends or is cancelled, so that even a program stopped
    before it could clean up leaves nothing."""
    command = [program] + [str(a) for a in arguments]
    temporary = tempfile.mkdtemp(prefix="tovik-") if own_temporary else None
    environment = None
    if temporary:
        environment = dict(os.environ, TMPDIR=temporary, TMP=temporary, TEMP=temporary)
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   env=environment, **_GROUP)
    except OSError as failure:
        out.close()
        err.close()
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)
        raise ProgramError(f"{program} could not be started: {failure.strerror or failure}")
    return Started(command, process, out, err, temporary)


def run(program, arguments):
    """Runs the program to its end."""
    return start(program, arguments).wait()


def findings_of(document):
    """The findings of a qvkit JSON report: "findings" of import and export, "diagnostics" of
    check. Anything malformed is left out rather than guessed at."""
    if not isinstance(document, dict):
        return []
    items = document.get("findings") or document.get("diagnostics")
    found = []
    for item in items if isinstance(items, list) else []:
        if not isinstance(item, dict):
            continue
        severity, code, message = item.get("severity"), item.get("code"), item.get("message")
        if not all(isinstance(v, str) for v in (severity, code, message)):
            continue
        line = item.get("line")
        found.append(Finding(severity, code, message, item.get("file"),
                             line if isinstance(line, int) else None))
    return found


def failure_message(what, run_result, findings):
    """The message of a failed run: its errors as the program worded them, else its standard
    error."""
    errors = [f.text() for f in findings if f.severity == "error"]
    said = "\n".join(errors) if errors else run_result.message()
    return f"{what}: {said}"


QUOTED = re.compile(r'"([^"\\]*(?:\\.[^"\\]*)*)"')


def quoted_names(message):
    """The names a message quotes, in order: the import quotes nodes as "name"."""
    return [match.group(1) for match in QUOTED.finditer(message)]
