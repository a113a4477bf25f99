# fernlatch_unity(target): `target` is compiled in batches of eight files, one translation unit each, so
# that a batch reads its headers and compiles the templates they instantiate (Asio's, the coroutines', Qt's)
# once rather than eight times: a fresh build of the engine takes about half the processor time so. A name
# at file scope is then seen by the batch's later files, so it is unique in its target and no later file's
# local name hides it (-Wshadow): helpers that differ are named for what they are, those that are the same
# are defined once. A file that includes a header whose macros or types would reach the later files (Xlib,
# the kernel's own network headers), or one of the engine's few that keep a name another file keeps too, is
# compiled on its own (SKIP_UNITY_BUILD_INCLUSION, beside the target). A file that includes its own moc
# output is batched like any other. g++ takes every file of a batch for a header, so it would report an
# anonymous type kept in a coroutine's frame as if several translation units shared that frame.
function(fernlatch_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
