"""The machine the tests and benchmarks hand to rigmark.use_platform instead of
this one. It imports nothing, so that an interpreter which must load no more
than it needs (the first-calls test of test_threads.py) can use it too."""


class SubstitutePlatform:
    """Answers every operation from what it was given; the rest is missing.

    An answer is one of: an exception instance, which is raised; a callable,
    which is called with the operation's arguments and returns the answer;
    any other value, which is returned as it is (for run, (exit status,
    output), or whatever a broken platform might return instead).

    system, node: the answers of system() and node().
    commands: "program arg ..." -> the answer of run() for that command.
    files: path -> the answer of read_text(); exists() is True for each.
    registry: (key, value name) -> the answer of read_registry().
    run, exists, read_text, read_registry: the answer to a call the tables
        do not cover; by default a missing program, file or value.
    record: notes in `calls` every system() call, as "system", and every
        run(), as ("program arg ...", merge_stderr, timeout). Off for long
        loops, where the list would grow without end.
    """

    _MISSING = object()

    def __init__(self, system="Linux", node="box", commands=None, files=None, registry=None, *,
                 run=_MISSING, exists=False, read_text=_MISSING, read_registry=_MISSING, record=True):
        self.system_name = system
        self.node_name = node
        self.commands = dict(commands or {})
        self.files = dict(files or {})
        self.registry = dict(registry or {})
        self.other_commands = run
        self.other_paths_exist = exists
        self.other_files = read_text
        self.other_registry_values = read_registry
        self.calls = [] if record else None

    @staticmethod
    def _give(answer, *args):
        if isinstance(answer, BaseException):
            # A traceback of its own each time: an answer raised many times
            # would otherwise keep every earlier one.
            raise answer.with_traceback(None)
        return answer(*args) if callable(answer) else answer

    def system(self):
        if self.calls is not None:
            self.calls.append("system")
        return self._give(self.system_name)

    def node(self):
        return self._give(self.node_name)

    def run(self, program, args, merge_stderr, timeout):
        assert isinstance(args, list) and isinstance(merge_stderr, bool)
        command = " ".join([program, *args])
        if self.calls is not None:
            self.calls.append((command, merge_stderr, timeout))
        answer = self.commands.get(command, self.other_commands)
        if answer is self._MISSING:
            raise FileNotFoundError(2, "No such file or directory", program)
        return self._give(answer, program, args, merge_stderr, timeout)

    def exists(self, path):
        return True if path in self.files else self._give(self.other_paths_exist, path)

    def read_text(self, path):
        answer = self.files.get(path, self.other_files)
        if answer is self._MISSING:
            raise FileNotFoundError(2, "No such file or directory", path)
        return self._give(answer, path)

    def read_registry(self, key, value):
        answer = self.registry.get((key, value), self.other_registry_values)
        if answer is self._MISSING:
            raise FileNotFoundError(2, "The system cannot find the file specified")
        return self._give(answer, key, value)
