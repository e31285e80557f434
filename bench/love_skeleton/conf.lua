-- Headless timing run: no audio, no vsync, a 640x360 window that is never looked at.
function love.conf(t)
    t.window.width = 640
    t.window.height = 360
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.video = false
end
