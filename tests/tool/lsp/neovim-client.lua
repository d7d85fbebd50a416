-- Drives Neovim's own LSP client against channeldef lsp: loads the configuration that
-- docs/editors.md gives (extracted to $CHANNELDEF_LSP_CONFIG), opens a file of the fixture set,
-- waits for its diagnostics, asks hover and definition, and writes what came back to
-- $CHANNELDEF_LSP_OUT, one line each, for run-neovim.sh to check.
local out = assert(io.open(os.getenv("CHANNELDEF_LSP_OUT"), "w"))

local function finish(ok, why)
  if not ok then out:write("failed: " .. why .. "\n") end
  out:close()
  vim.cmd(ok and "qall!" or "cquit!")
end

dofile(os.getenv("CHANNELDEF_LSP_CONFIG"))
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("CHANNELDEF_LSP_FILE")))
local buf = vim.api.nvim_get_current_buf()
vim.bo[buf].filetype = "xml"  -- -u NONE detects no file types

if not vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  return finish(false, "no diagnostics")
end
for _, d in ipairs(vim.diagnostic.get(buf)) do
  local code = d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code) or ""
  out:write(("diagnostic %d:%d %s %s\n"):format(d.lnum + 1, d.col + 1, code, d.message))
end

local function ask(method, line, character)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = { line = line, character = character },
  }
  local answers = vim.lsp.buf_request_sync(buf, method, params, 10000) or {}
  for _, answer in pairs(answers) do
    if answer.result then return answer.result end
  end
  return nil
end

-- Line 22, `      <urn>urn:fixture:channel.fan</urn>`: the channel as a host gets it.
local hover = ask("textDocument/hover", 21, 16)
if not hover then return finish(false, "no hover") end
for line in (hover.contents.value or ""):gmatch("[^\n]+") do out:write("hover " .. line .. "\n") end

-- Line 12, the data point type of the first data point: where a lookup finds it.
local definition = ask("textDocument/definition", 11, 30)
if not definition then return finish(false, "no definition") end
if definition[1] then definition = definition[1] end
out:write(("definition %s:%d:%d\n"):format(vim.fn.fnamemodify(vim.uri_to_fname(definition.uri), ":t"),
                                          definition.range.start.line + 1,
                                          definition.range.start.character + 1))
finish(true)
