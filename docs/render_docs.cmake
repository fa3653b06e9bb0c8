# cmake -DOUTPUT=dir -DDOXYFILE_IN=file -DDOXYGEN=exe -DPYTHON=exe -DSPHINX_SOURCE=dir -DINDEX=file -DCHECK=script
#       -P render_docs.cmake
# Renders the C reference (Doxygen, then CHECK over its XML) into OUTPUT/c and the Python reference
# (Sphinx) into OUTPUT/python, afresh, and puts the index page over both.
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT}/c)
set(KX_DOCS_OUTPUT ${OUTPUT})
configure_file(${DOXYFILE_IN} ${OUTPUT}/Doxyfile @ONLY)
execute_process(COMMAND ${DOXYGEN} ${OUTPUT}/Doxyfile RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Doxygen found undocumented or wrongly documented names in the public headers (above)")
endif()
execute_process(COMMAND ${PYTHON} ${CHECK} ${OUTPUT}/.xml RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Names of the public headers without a description (above)")
endif()
file(REMOVE_RECURSE ${OUTPUT}/Doxyfile ${OUTPUT}/.xml)
# -W: a warning fails; -E: every page read afresh. Bytecode stays out of the source tree.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
  ${PYTHON} -m sphinx -b html -q -W --keep-going -E -d ${OUTPUT}/.doctrees ${SPHINX_SOURCE} ${OUTPUT}/python
  RESULT_VARIABLE result)
file(REMOVE_RECURSE ${OUTPUT}/.doctrees)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Sphinx could not render the Python reference without warnings (above)")
endif()
file(COPY ${INDEX} DESTINATION ${OUTPUT})
