# fernlatch_unity(target): `target` is compiled in batches of eight files, one translation unit each, so
# that a batch reads its headers and compiles the templates they instantiate (Asio's, the coroutines') once
# rather than eight times: a fresh build of the engine takes about half the processor time so. A name at
# file scope is then seen by the batch's later files, so a file that keeps a name another file of its
# target also keeps or uses, or that includes a header whose macros or types would reach the later files
# (Xlib, the kernel's own network headers), is compiled on its own (SKIP_UNITY_BUILD_INCLUSION, beside the
# target). g++ takes every file of a batch for a header, so it would report an anonymous type kept in a
# coroutine's frame as if several translation units shared that frame.
function(fernlatch_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
